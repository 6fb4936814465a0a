#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs each for a short time from its
# seed corpus. A crash, a sanitizer report, a hang or a broken check of a
# target fails the test. Without clang (or its libFuzzer) the test says so and
# passes: nothing else can run the targets.
set -u
: "${SOURCE_DIR:?}" "${BUILD_DIR:?}"
seconds=${FUZZ_SECONDS:-15}
targets=(parameter_line line_reader console number_format qcmd_command_line qcmd_names qcmd_utf8_search)

if ! command -v clang++ >/dev/null; then
    echo "clang++ is not installed: the fuzz targets were not built or run"
    exit 0
fi
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
printf 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }\n' > "$scratch/probe.cpp"
if ! clang++ -fsanitize=fuzzer,address,undefined "$scratch/probe.cpp" -o "$scratch/probe" 2> "$scratch/probe.err"; then
    echo "clang++ cannot link a libFuzzer program, the fuzz targets were not built or run:"
    cat "$scratch/probe.err"
    exit 0
fi

# Kept inside the test's build directory, so that a second run builds little.
build="$BUILD_DIR/fuzz-smoke"
if ! cmake -S "$SOURCE_DIR" -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DQUORBISK_FUZZ=ON -DQUORBISK_TESTS=OFF > "$scratch/configure.log" 2>&1; then
    cat "$scratch/configure.log"
    echo "FAIL: configuring the fuzz build"
    exit 1
fi
if ! cmake --build "$build" -j"$(nproc)" --target fuzz_targets > "$scratch/build.log" 2>&1; then
    tail -n 60 "$scratch/build.log"
    echo "FAIL: building the fuzz targets"
    exit 1
fi

# All targets at once; each gets its own copy of its seeds, so that the
# corpus in the tree stays as it is.
pids=()
for t in "${targets[@]}"; do
    mkdir -p "$scratch/$t/corpus" "$scratch/$t/found"
    cp "$SOURCE_DIR/fuzz/corpus/$t/"* "$scratch/$t/corpus/"
    (cd "$scratch/$t/found" && exec "$build/fuzz/fuzz_$t" -max_total_time="$seconds" -timeout=10 \
        -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$scratch/$t/found/" \
        "$scratch/$t/corpus" > "$scratch/$t/log" 2>&1) &
    pids+=($!)
done
status=0
for i in "${!targets[@]}"; do
    t=${targets[$i]}
    if wait "${pids[$i]}"; then
        runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$scratch/$t/log")
        echo "ok: fuzz_$t, ${runs:-?} runs in ${seconds} s without a finding"
    else
        status=1
        echo "FAIL: fuzz_$t found something:"
        grep -E -A12 'broken:|ERROR|SUMMARY|Test unit written|Base64' "$scratch/$t/log" | head -n 60
    fi
done
exit $status
