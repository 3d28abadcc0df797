#!/usr/bin/env bash
# The soak: many short runs of the AddressSanitizer + UndefinedBehaviorSanitizer viewer, each on an
# X server of its own, against agent-sim with a random fault while a random person presses things,
# several at once, for SECONDS (default 60). Every run prints its seed; a failure prints its seed,
# what broke and the last lines of the viewer's and agent-sim's output, and the exit status is then
# non-zero.
#
#   scripts/soak.sh [SECONDS]         for example scripts/soak.sh 600
#   scripts/soak.sh --seed N [--full] replays the one run of seed N (--full: its whole report)
#
# Installs what is missing and builds the viewer and the soak's driver in build-asan/ (below
# $CORVINA_BUILD_ROOT when set) as the test command does. CORVINA_SOAK_JOBS: runs at once (default
# a quarter of the cores, at most 4); CORVINA_JOBS: the build's parallelism.
set -uo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$here"
root=${CORVINA_BUILD_ROOT:-$here}
jobs=${CORVINA_JOBS:-$(nproc)}
dir="$root/build-asan"

arguments=()
case "${1:-}" in
  --seed)
    [[ $# -ge 2 ]] || { echo "usage: scripts/soak.sh [SECONDS] | --seed N [--full]"; exit 2; }
    arguments=(--seed "$2")
    [[ "${3:-}" == "--full" ]] && arguments+=(--full)
    ;;
  -h|--help)
    sed -n '2,13p' "${BASH_SOURCE[0]}" | sed 's/^# \{0,1\}//'
    exit 0
    ;;
  "")
    arguments=(--seconds 60)
    ;;
  *)
    [[ "$1" =~ ^[0-9]+$ ]] || { echo "usage: scripts/soak.sh [SECONDS] | --seed N [--full]"; exit 2; }
    arguments=(--seconds "$1")
    ;;
esac
if [[ -n "${CORVINA_SOAK_JOBS:-}" ]]; then
  arguments+=(--jobs "$CORVINA_SOAK_JOBS")
fi

bash scripts/install-deps.sh || { echo "installing the dependencies failed"; exit 1; }

mkdir -p "$root"
# The sanitizer build of the test command; configured here only when it is not there yet.
if [[ ! -f "$dir/CMakeCache.txt" ]] || ! grep -qx "CMAKE_GENERATOR:INTERNAL=Ninja" "$dir/CMakeCache.txt"; then
  rm -rf "$dir/CMakeCache.txt" "$dir/CMakeFiles"
  if ! cmake -S "$here" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCORVINA_SANITIZE=address \
      -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang -DCORVINA_BUILD_BENCH=OFF \
      -DCORVINA_WARNINGS_AS_ERRORS=ON >"$dir.configure.log" 2>&1; then
    cat "$dir.configure.log"; echo "configure of $dir failed"; exit 1
  fi
fi
if ! cmake --build "$dir" -j "$jobs" --target corvina-player soak_driver >"$dir.soak-build.log" 2>&1; then
  grep -E -B2 -A12 'error|FAILED' "$dir.soak-build.log" | head -n 200; echo "build of $dir failed"; exit 1
fi

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0:strict_string_checks=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$here/scripts/lsan.supp:print_suppressions=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
exec "$dir/tests/soak/soak_driver" --bundle "$dir/bundle" "${arguments[@]}"
