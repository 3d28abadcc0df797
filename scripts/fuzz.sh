#!/usr/bin/env bash
# Runs every fuzz target at once, on every core, for as long as asked:
#
#   scripts/fuzz.sh SECONDS [TARGET...]
#
# (TARGET: the name of a target, fuzz_h264_decode for example; without any, every target.)
# Builds the fuzz build (clang, libFuzzer + ASan + UBSan) in build-fuzz/ (below $CORVINA_BUILD_ROOT
# when set) and shares the workers ($CORVINA_FUZZ_JOBS in all, default one a core) out among the
# targets in proportion to their weights (fuzz/CMakeLists.txt), at least one each. The workers of
# a target share a working copy of its corpus, build-fuzz/fuzz-work/<target>/corpus, which keeps
# what they found interesting; each worker logs to fuzz-<n>.log there and stops at its first
# finding, written there as crash-*, leak-*, timeout-* or oom-*. Copy a finding into
# fuzz/corpus/<folder>/ once it is mended, so that it is replayed as a test for good.
#
# Ends with one line per target (workers, inputs run, findings) and the status 1 when anything was
# found. The test command runs each target for a short while only (CORVINA_FUZZ_SECONDS).
set -uo pipefail

if [[ $# -lt 1 || ! $1 =~ ^[0-9]+$ || $1 -eq 0 ]]; then
  echo "usage: scripts/fuzz.sh SECONDS [TARGET...]" >&2
  exit 2
fi
seconds=$1
shift
wanted=("$@")
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$here"
root=${CORVINA_BUILD_ROOT:-$here}
dir="$root/build-fuzz"
jobs=${CORVINA_FUZZ_JOBS:-$(nproc)}

bash scripts/install-deps.sh || { echo "installing the dependencies failed"; exit 1; }
mkdir -p "$root"
if ! cmake -S "$here" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCORVINA_SANITIZE=fuzzer \
    -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang -DCORVINA_BUILD_TESTS=OFF -DCORVINA_BUILD_BENCH=OFF \
    -DCORVINA_WARNINGS_AS_ERRORS=ON >"$dir.configure.log" 2>&1; then
  cat "$dir.configure.log"; echo "configure of $dir failed"; exit 1
fi
if ! cmake --build "$dir" -j "$jobs" --target corvina_fuzzers >"$dir.build.log" 2>&1; then
  grep -E -B2 -A12 'error|FAILED' "$dir.build.log" | head -n 200; echo "build of $dir failed"; exit 1
fi

mapfile -t listed <"$dir/fuzz/targets.txt"
targets=()
for line in "${listed[@]}"; do
  read -r name _ <<<"$line"
  if ((${#wanted[@]} == 0)) || [[ " ${wanted[*]} " == *" $name "* ]]; then
    targets+=("$line")
  fi
done
if ((${#targets[@]} == 0 || (${#wanted[@]} > 0 && ${#targets[@]} != ${#wanted[@]}))); then
  echo "no such fuzz target among: $(cut -d' ' -f1 "$dir/fuzz/targets.txt" | tr '\n' ' ')" >&2
  exit 2
fi
total_weight=0
for line in "${targets[@]}"; do
  read -r _ _ _ weight <<<"$line"
  total_weight=$((total_weight + weight))
done

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
work="$dir/fuzz-work"
echo "== ${#targets[@]} fuzz targets, ${jobs} workers, ${seconds} s (working copies in $work)"
pids=()
for line in "${targets[@]}"; do
  read -r name program corpus weight <<<"$line"
  workers=$(((jobs * weight + total_weight / 2) / total_weight))
  ((workers >= 1)) || workers=1
  mkdir -p "$work/$name/corpus"
  rm -f "$work/$name"/crash-* "$work/$name"/leak-* "$work/$name"/timeout-* "$work/$name"/oom-* "$work/$name"/fuzz-*.log
  cp "$corpus"/* "$work/$name/corpus/"
  echo "$workers" >"$work/$name.workers"
  (cd "$work/$name" && exec "$program" -jobs="$workers" -workers="$workers" -max_total_time="$seconds" \
      -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$work/$name/" corpus \
      >"$work/$name.log" 2>&1) &
  pids+=($!)
done
for pid in "${pids[@]}"; do
  wait "$pid"
done

status=0
echo
for line in "${targets[@]}"; do
  read -r name _ _ _ <<<"$line"
  runs=0
  for log in "$work/$name"/fuzz-*.log; do
    [[ -e $log ]] || continue
    # The final statistics, or else (a worker that stopped at a finding) its last status line.
    n=$(sed -n -E 's/^stat::number_of_executed_units: ([0-9]+)$/\1/p' "$log" | tail -n 1)
    [[ -n $n ]] || n=$(sed -n -E 's/^#([0-9]+)[[:space:]].*/\1/p' "$log" | tail -n 1)
    runs=$((runs + ${n:-0}))
  done
  findings=$(find "$work/$name" -maxdepth 1 \( -name 'crash-*' -o -name 'leak-*' -o -name 'timeout-*' -o -name 'oom-*' \) | wc -l)
  echo "$name: $(cat "$work/$name.workers") workers, $runs inputs, $findings findings"
  if ((findings > 0 || runs == 0)); then
    status=1
  fi
done
exit $status
