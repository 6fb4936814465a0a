# Shared by the qcmd shell tests: where the programs are, the pass and fail
# reports, and a scratch directory (its real path) removed at the end.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

scratch=$(mktemp -d)
trap 'chmod -R u+rwx "$scratch" 2>/dev/null; rm -rf "$scratch"' EXIT
scratch=$(cd "$scratch" && pwd -P)
