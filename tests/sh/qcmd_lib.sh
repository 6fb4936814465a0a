# Shared by the qcmd shell tests: where the programs are, the pass and fail
# reports, and a scratch directory (its real path) removed at the end.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

scratch=$(mktemp -d)
trap 'chmod -R u+rwx "$scratch" 2>/dev/null; rm -rf "$scratch"' EXIT
scratch=$(cd "$scratch" && pwd -P)

# same DESCRIPTION FILE EXPECTED-BYTES: FILE holds exactly those bytes
same() {
    printf '%s' "$3" >"$scratch/expected"
    if cmp -s "$2" "$scratch/expected"; then
        pass "$1"
    else
        fail "$1"
        diff <(od -c "$scratch/expected") <(od -c "$2") | head -20
    fi
}
