#!/usr/bin/env bash
# Builds Kelvara and runs every test, headless, on a private session bus that
# starts no installed services. Afterwards it lists the skipped tests with their
# reasons, and fails when a program of the build is still running, naming it.
# With --sanitize it builds apart ("<build folder>-sanitize") with AddressSanitizer
# and UndefinedBehaviorSanitizer and runs the same tests there: any report, from
# a test or from a program a test started, fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
sanitize=0
case "${1:-}" in
  "") ;;
  --sanitize) sanitize=1 ;;
  *) echo "usage: scripts/test.sh [--sanitize]" >&2; exit 2 ;;
esac
build_dir="${KELVARA_BUILD_DIR:-build}"
if ((sanitize)); then
  build_dir="$build_dir-sanitize"
  # -O1 and line tables only: reports keep their file and line, and the build is quicker.
  KELVARA_BUILD_DIR="$build_dir" scripts/setup.sh \
    "-DCMAKE_CXX_FLAGS=-fsanitize=address,undefined -fno-omit-frame-pointer" \
    "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG" \
    "-DCMAKE_EXE_LINKER_FLAGS=-fsanitize=address,undefined" \
    -DKELVARA_BUILD_BENCH=OFF
else
  KELVARA_BUILD_DIR="$build_dir" scripts/setup.sh
fi
build_abs="$(realpath "$build_dir")"
if ((sanitize)); then
  # Every process writes its reports here ("<kind>.<pid>"), whoever reads its output.
  reports="$build_abs/sanitizer-reports"
  rm -rf "$reports"
  mkdir -p "$reports"
  # The preloaded piece comes before the sanitizer's runtime, which it does not
  # stand in for: the runtime's check of its place is off.
  export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1:log_path=$reports/asan:verify_asan_link_order=0"
  export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:log_path=$reports/ubsan"
  export LSAN_OPTIONS="suppressions=$PWD/tests/support/leak-suppressions.txt:print_suppressions=0"
  cc -shared -fPIC -O2 -o "$build_abs/ubsan-log-path.so" tests/support/ubsan-log-path.c -ldl
  export LD_PRELOAD="$build_abs/ubsan-log-path.so"
fi
export QT_QPA_PLATFORM=offscreen
# Every process of this run inherits the mark, so what it leaves behind is found.
export KELVARA_TEST_RUN="$$-$(date +%s%N)"

status=0
dbus-run-session --config-file="$PWD/tests/support/session-bus.conf" -- \
  ctest --test-dir "$build_dir" --output-on-failure --parallel "$(nproc)" --timeout 120 || status=$?

# gtest writes "<file>:<line>: Skipped" and then the reason; ctest's log keeps every test's output.
log="$build_dir/Testing/Temporary/LastTest.log"
if [ -f "$log" ]; then
  awk '
    /^[0-9]+\/[0-9]+ Testing: / { sub(/^[0-9]+\/[0-9]+ Testing: /, ""); test = $0; next }
    /: Skipped$/ { want = 1; next }
    want { reasons[test] = $0; want = 0 }
    END {
      n = 0; for (t in reasons) n++
      printf "%d test%s skipped%s\n", n, n == 1 ? "" : "s", n ? ":" : "."
      for (t in reasons) printf "  %s: %s\n", t, reasons[t]
    }' "$log"
fi

# Programs of the build started by this run and still running.
leftovers() {
  local proc exe
  for proc in /proc/[0-9]*; do
    exe="$(readlink "$proc/exe" 2>/dev/null)" || continue
    case "$exe" in "$build_abs"/*) ;; *) continue ;; esac
    tr '\0' '\n' <"$proc/environ" 2>/dev/null | grep -qxF "KELVARA_TEST_RUN=$KELVARA_TEST_RUN" || continue
    echo "${proc#/proc/} $exe"
  done
}
# A program may still be on its way out: give it a moment before calling it left over.
for _ in $(seq 20); do
  [ -z "$(leftovers)" ] && break
  sleep 0.1
done
left="$(leftovers)"
if [ -n "$left" ]; then
  echo "Programs of the build still running after the tests (now ended):" >&2
  while read -r pid exe; do
    echo "  $(basename "$exe") (pid $pid): $exe" >&2
    kill -TERM "$pid" 2>/dev/null || true
  done <<<"$left"
  sleep 2
  while read -r pid _; do kill -KILL "$pid" 2>/dev/null || true; done <<<"$(leftovers)"
  [ "$status" -ne 0 ] || status=1
fi
if ((sanitize)) && [ -n "$(ls -A "$reports")" ]; then
  echo "Sanitizer reports (in $reports):" >&2
  for report in "$reports"/*; do
    echo "--- $(basename "$report")" >&2
    cat "$report" >&2
  done
  status=1
fi
exit "$status"
