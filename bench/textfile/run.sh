#!/bin/bash
# Builds the text file benchmark against the libraries of a build directory
# and runs it: 100 MB of lines written and read back, beside dd bs=512.
#
#   bench/textfile/run.sh [BUILD_DIR] [MEGABYTES] [SCRATCH_DIR]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/../.." && pwd)
build_dir=${1:-$source_dir/build}
megabytes=${2:-100}
scratch=${3:-${TMPDIR:-/tmp}}

cmake --build "$build_dir" --target qsupport qhost_posix qhost_sim >/dev/null
work=$(mktemp -d "$scratch/textfile-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
${CXX:-c++} -std=c++20 -O2 -I"$source_dir" "$here/textfile_bench.cpp" -o "$work/textfile_bench" \
    "$build_dir/libqsupport.a" "$build_dir/libqhost_sim.a" "$build_dir/libqhost_posix.a"
"$work/textfile_bench" "$work" "$megabytes"
