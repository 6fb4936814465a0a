#!/bin/bash
# Builds the text file benchmark in a build directory (its target
# textfile_bench) and runs it: 100 MB of lines written and read back, beside
# dd bs=512.
#
#   bench/textfile/run.sh [BUILD_DIR] [MEGABYTES] [SCRATCH_DIR]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/../.." && pwd)
build_dir=${1:-$source_dir/build}
megabytes=${2:-100}
scratch=${3:-${TMPDIR:-/tmp}}

cmake --build "$build_dir" --target textfile_bench >/dev/null
work=$(mktemp -d "$scratch/textfile-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
"$build_dir/bench/textfile/textfile_bench" "$work" "$megabytes"
