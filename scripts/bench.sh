#!/usr/bin/env bash
# Builds the normal tree and runs every benchmark program in build/bench/, one after another.
# Each prints Google Benchmark's table and the ratios or goals it reports.
# Arguments are passed on to every program (for example --benchmark_filter=Reassembly).
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
root=${CORVINA_BUILD_ROOT:-$here}
jobs=${CORVINA_JOBS:-$(nproc)}

bash "$here/scripts/install-deps.sh"
# A build folder keeps the generator it was made with (the test command makes build/ with Unix
# Makefiles); a new one is made with Ninja.
generator=()
[[ -f "$root/build/CMakeCache.txt" ]] || generator=(-G Ninja)
cmake -S "$here" -B "$root/build" "${generator[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$root/build" -j "$jobs" >/dev/null

shopt -s nullglob
programs=("$root"/build/bench/*)
if ((${#programs[@]} == 0)); then
  echo "no benchmark programs in $root/build/bench"
  exit 1
fi
for program in "${programs[@]}"; do
  [[ -x "$program" && -f "$program" ]] || continue
  echo "== $(basename "$program")"
  "$program" "$@"
done
