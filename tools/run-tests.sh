#!/usr/bin/env bash
# Builds TRELMO twice (optimised with assertions, and with AddressSanitizer
# and UndefinedBehaviorSanitizer) and runs the whole test suite in both.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
echo "== formatting (clang-format-14; generated sources are not in git)"
git ls-files -z '*.c' '*.cc' '*.h' | xargs -0 clang-format-14 --dry-run -Werror
echo "== layer order of the compiler's includes"
python3 tools/check-layers.py
run() {
  local dir=$1; shift
  cmake -S . -B "$dir" "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
  ctest --test-dir "$dir" -j "$jobs" --output-on-failure
}
echo "== plain build (RelWithDebInfo, assertions on)"
run build -DCMAKE_BUILD_TYPE=RelWithDebInfo
echo "== sanitizer build (AddressSanitizer + UndefinedBehaviorSanitizer)"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 \
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  run build-asan -DCMAKE_BUILD_TYPE=Debug -DTLM_SANITIZE=ON
