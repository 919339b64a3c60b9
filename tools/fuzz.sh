#!/usr/bin/env bash
# Builds the fuzz build (clang 14, libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer on everything) and runs the front-end fuzzer for
# a bounded time. Usage: tools/fuzz.sh [seconds, default 120]
# The seeds are the test models of the front end, fuzz/corpus and the
# model library with its examples (models/).
# Environment: TLM_FUZZ_BUILD_DIR (default build-fuzz), TLM_FUZZ_JOBS (number
# of parallel fuzzing processes, default 1), TLM_FUZZ_SEED (a fixed seed, so
# that a run repeats the same sequence of inputs; CI sets it), TLM_FUZZ_TIMEOUT
# (seconds one input may take before it counts as a hang, default 1; more on
# a loaded machine, where the leak check after a reset may take a second).
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-120}
dir=${TLM_FUZZ_BUILD_DIR:-build-fuzz}
jobs=${TLM_FUZZ_JOBS:-1}
CC=clang-14 CXX=clang++-14 cmake -S . -B "$dir" -DTLM_FUZZ=ON -DTLM_BUILD_TESTS=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$dir" -j "$(nproc)" --target fuzz_front_end
# The first corpus folder is the fuzzer's own (it adds what it finds there);
# the others are the seeds. A failing input is written to artifacts/ and is
# to be kept in tests/compiler/fuzz_regressions once fixed.
# The fuzzer works in a private directory of its own (made below TMPDIR),
# so every path it is given is absolute; parallel jobs leave their logs
# (fuzz-N.log) there, and they are moved to logs/ at the end.
mkdir -p "$dir/corpus" "$dir/artifacts" "$dir/logs"
dir=$(realpath "$dir")
root=$(pwd)
rm -rf "$dir/tmp"
mkdir -p "$dir/tmp"
seeds=("$root/fuzz/corpus" "$root/tests/compiler/models" "$root/models" "$root/models/examples")
# The length limit: 8192 bytes, or the largest seed when one is longer, so
# that every seed (the model library's files among them) is read whole.
# Longer inputs only add parse time to each run.
max_len=8192
largest=$(find "${seeds[@]}" -type f -printf '%s\n' | sort -n | tail -n 1)
if [ -n "$largest" ] && [ "$largest" -gt "$max_len" ]; then
  max_len=$largest
fi
# -entropic=0: the entropic schedule updates a frequency for every feature
# an input reaches, which with the tens of thousands of features of the
# front end took a third of the run (the target reached the same coverage
# in the same time without it, with a third more inputs).
fuzz_args=(-max_total_time="$seconds" -timeout="${TLM_FUZZ_TIMEOUT:-1}" -rss_limit_mb=2048 -max_len="$max_len"
           -dict="$root/fuzz/front_end.dict" -artifact_prefix="$dir/artifacts/"
           -entropic=0 -print_final_stats=1)
if [ -n "${TLM_FUZZ_SEED:-}" ]; then
  fuzz_args+=(-seed="$TLM_FUZZ_SEED")
fi
if [ "$jobs" -gt 1 ]; then
  fuzz_args+=(-jobs="$jobs" -workers="$jobs")
fi
status=0
TMPDIR="$dir/tmp" ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:symbolize=1 \
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  "$dir/fuzz/fuzz_front_end" "${fuzz_args[@]}" "$dir/corpus" "${seeds[@]}" || status=$?
find "$dir/tmp" -name 'fuzz-*.log' -exec mv -f {} "$dir/logs/" \;
rm -rf "$dir/tmp"
if [ "$status" -ne 0 ]; then
  echo "fuzz_front_end failed (status $status); inputs are in $dir/artifacts" >&2
fi
exit "$status"
