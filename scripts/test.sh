#!/usr/bin/env bash
# The test command: installs what is missing, checks the layout of the sources, builds, and runs
# every test
#   - in the normal build (g++),
#   - in an AddressSanitizer + UndefinedBehaviorSanitizer build (clang, thread-safety analysis on),
#   - in a ThreadSanitizer build of the Qt-free core and its tools (clang),
#   - runs the soak for 60 s: the sanitizer build's viewer under random faults while a random person
#     presses things (scripts/soak.sh),
#   - and runs the fuzz targets for a bounded time (clang, libFuzzer).
# Ends with one summary line over all of them, in which the layout check (scripts/format.sh --check)
# counts as one entry. Build trees go to build/, build-asan/, build-tsan/ and build-fuzz/ (or below
# $CORVINA_BUILD_ROOT when set).
set -uo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$here"
root=${CORVINA_BUILD_ROOT:-$here}
jobs=${CORVINA_JOBS:-$(nproc)}
fuzz_seconds=${CORVINA_FUZZ_SECONDS:-30}

bash scripts/install-deps.sh || { echo "installing the dependencies failed"; exit 1; }

passed=0
failed=0
status=0

configure_and_build() {  # dir, generator, build target ("all" for everything), cmake arguments...
  local dir=$1 generator=$2 target=$3; shift 3
  # A build folder made by another generator is configured afresh (CMake refuses to switch).
  if [[ -f "$dir/CMakeCache.txt" ]] && ! grep -qx "CMAKE_GENERATOR:INTERNAL=$generator" "$dir/CMakeCache.txt"; then
    rm -rf "$dir/CMakeCache.txt" "$dir/CMakeFiles"
  fi
  # Every build of the test command treats warnings as errors.
  if ! cmake -S "$here" -B "$dir" -G "$generator" "$@" -DCORVINA_WARNINGS_AS_ERRORS=ON >"$dir.configure.log" 2>&1; then
    cat "$dir.configure.log"; echo "configure of $dir failed"; return 1
  fi
  if ! cmake --build "$dir" -j "$jobs" --target "$target" >"$dir.build.log" 2>&1; then
    grep -E -B2 -A12 'error|FAILED|No rule' "$dir.build.log" | head -n 200; echo "build of $dir failed"; return 1
  fi
}

run_ctest() {  # dir, ctest arguments...
  local dir=$1; shift
  local log="$dir.ctest.log"
  (cd "$dir" && ctest --output-on-failure -j "$jobs" "$@") 2>&1 | tee "$log" | grep -v -E '^ *[0-9]+/[0-9]+ Test +#[0-9]+: .* Passed|^ +Start +[0-9]+: '
  local line
  line=$(grep -E 'tests passed, [0-9]+ tests failed out of [0-9]+' "$log" | tail -n 1)
  if [[ -z "$line" ]]; then
    echo "no test summary from $dir"; status=1; failed=$((failed + 1)); return
  fi
  local total failures
  failures=$(sed -E 's/.* ([0-9]+) tests failed out of ([0-9]+).*/\1/' <<<"$line")
  total=$(sed -E 's/.* ([0-9]+) tests failed out of ([0-9]+).*/\2/' <<<"$line")
  passed=$((passed + total - failures))
  failed=$((failed + failures))
  ((failures == 0)) || status=1
}

mkdir -p "$root"
export CTEST_OUTPUT_ON_FAILURE=1
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0:strict_string_checks=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$here/scripts/lsan.supp:print_suppressions=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}

echo "== layout of the sources (clang-format)"
if bash scripts/format.sh --check; then
  passed=$((passed + 1))
else
  status=1; failed=$((failed + 1))
fi

# The normal build uses CMake's default generator on Linux, Unix Makefiles, as a packager's plain
# "cmake -S . -B build && cmake --build build" does: Make sees only each folder's own rules, so a
# file made in one folder and used in another builds only with a target dependency between them,
# which Ninja would not notice missing. The other builds use Ninja.
echo "== normal build (g++, Unix Makefiles)"
if configure_and_build "$root/build" "Unix Makefiles" all -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=g++ -DCMAKE_C_COMPILER=gcc; then
  run_ctest "$root/build"
else
  status=1; failed=$((failed + 1))
fi

echo "== ASan + UBSan build (clang)"
if configure_and_build "$root/build-asan" Ninja all -DCMAKE_BUILD_TYPE=Debug -DCORVINA_SANITIZE=address \
    -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang -DCORVINA_BUILD_BENCH=OFF; then
  run_ctest "$root/build-asan"
else
  status=1; failed=$((failed + 1))
fi

# The soak counts as one entry: every run of it passed, or it failed.
echo "== soak, 60 s (the ASan + UBSan viewer under faults, scripts/soak.sh)"
if [[ -x "$root/build-asan/tests/soak/soak_driver" ]] && bash scripts/soak.sh 60 >"$root/build-asan.soak.log" 2>&1; then
  passed=$((passed + 1))
  grep -E '^soak: [0-9]+ runs|^faults by kind' "$root/build-asan.soak.log"
else
  grep -v -E '^run [0-9]+ PASS' "$root/build-asan.soak.log" 2>/dev/null | tail -n 300
  echo "the soak failed (its whole output: $root/build-asan.soak.log)"
  status=1; failed=$((failed + 1))
fi

echo "== TSan build of the core (clang)"
if configure_and_build "$root/build-tsan" Ninja all -DCMAKE_BUILD_TYPE=Debug -DCORVINA_SANITIZE=thread -DCORVINA_CORE_ONLY=ON \
    -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang -DCORVINA_BUILD_BENCH=OFF; then
  run_ctest "$root/build-tsan" -L tsan
else
  status=1; failed=$((failed + 1))
fi

echo "== fuzz targets, ${fuzz_seconds} s each (clang, libFuzzer)"
if configure_and_build "$root/build-fuzz" Ninja corvina_fuzzers -DCMAKE_BUILD_TYPE=Debug -DCORVINA_SANITIZE=fuzzer \
    -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang -DCORVINA_BUILD_TESTS=OFF -DCORVINA_BUILD_BENCH=OFF \
    -DCORVINA_FUZZ_SECONDS="$fuzz_seconds"; then
  run_ctest "$root/build-fuzz" -L fuzz
else
  status=1; failed=$((failed + 1))
fi

echo
echo "Summary: $passed passed, $failed failed"
exit $status
