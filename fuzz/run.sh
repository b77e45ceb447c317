#!/bin/sh
# make fuzz: runs each libFuzzer harness in turn for SECONDS, at low priority,
# and prints a line per harness: runs, coverage, corpus, and what it found.
#   sh fuzz/run.sh BUILD SECONDS [HARNESS...]
# The corpus each run grows lives in BUILD/corpus/HARNESS (seeded from
# fuzz/corpus and fuzz/regressions, which stay as they are); an input that breaks
# a promise is written to BUILD/findings/HARNESS/ and the log to BUILD/logs/.
set -u
build=$1
seconds=$2
shift 2
harnesses=${*:-ansi art sauce pack terminal_input terminal_output loader}
source=$(cd "$(dirname "$0")" && pwd)
found=0
printf '%-16s %12s %10s %22s %8s  %s\n' harness runs runs/s "coverage (edges)" corpus result
for name in $harnesses; do
    fuzzer=$build/fuzz/fuzz_$name
    [ -x "$fuzzer" ] || { echo "fuzz: no harness $fuzzer" >&2; exit 2; }
    corpus=$build/corpus/$name
    findings=$build/findings/$name
    log=$build/logs/$name.log
    mkdir -p "$corpus" "$findings" "$build/logs"
    seeds="$source/corpus/$name"
    [ -d "$source/regressions/$name" ] && seeds="$seeds $source/regressions/$name"
    # Tokens that are hard to guess byte by byte: escape sequences and their fields.
    dictionary=""
    case $name in
    ansi | art | pack) dictionary="-dict=$source/ansi.dict" ;;
    terminal_input) dictionary="-dict=$source/terminal_input.dict" ;;
    esac
    # shellcheck disable=SC2086 # the seed directories are separate words
    nice -n 10 "$fuzzer" -max_total_time="$seconds" -print_final_stats=1 -timeout=60 -rss_limit_mb=2048 \
        $dictionary -artifact_prefix="$findings/" "$corpus" $seeds >"$log" 2>&1
    status=$?
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
    rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -n 1)
    edges=$(sed -n 's/.*(\([0-9]*\) inline 8-bit counters).*/\1/p' "$log" | head -n 1)
    covered=$(sed -n 's/.* cov: \([0-9]*\) .*/\1/p' "$log" | tail -n 1)
    entries=$(find "$corpus" -type f | wc -l)
    if [ "$status" -eq 0 ]; then
        result="nothing found"
    else
        result="FOUND (status $status): see $log and $findings"
        found=1
    fi
    printf '%-16s %12s %10s %22s %8s  %s\n' "$name" "${runs:-?}" "${rate:-?}" "${covered:-?} of ${edges:-?}" "$entries" "$result"
done
exit $found
