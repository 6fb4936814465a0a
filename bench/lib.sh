# Shared by the benchmarks: timing from the same run. Source it.

calc() { awk "BEGIN { print $* }"; }

seconds() {  # seconds COMMAND... : wall time of the best of five runs
    local best=""
    for _ in 1 2 3 4 5; do
        local start end t
        start=$(date +%s.%N)
        "$@" >/dev/null 2>&1
        end=$(date +%s.%N)
        t=$(calc "$end - $start")
        if [ -z "$best" ] || [ "$(calc "($t < $best) ? 1 : 0")" = 1 ]; then best=$t; fi
    done
    echo "$best"
}
