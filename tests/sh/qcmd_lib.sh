# Shared by the qcmd shell tests: where the programs are, the pass and fail
# reports, and a scratch directory (its real path) removed at the end.
set -u
: "${SOURCE_DIR:=$(cd "$(dirname "$0")/../.." && pwd)}"
: "${QCMD:=$SOURCE_DIR/build/qcmd}"
: "${QUORBISK:=$SOURCE_DIR/build/quorbisk}"
source "$(dirname "${BASH_SOURCE[0]}")/lib_other_user.sh"

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
pass() { echo "ok: $*"; }

scratch=$(mktemp -d)
trap 'chmod -R u+rwx "$scratch" 2>/dev/null; rm -rf "$scratch"' EXIT
scratch=$(cd "$scratch" && pwd -P)
