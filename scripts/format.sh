#!/usr/bin/env bash
# Holds the C++ sources to the layout in .clang-format (clang-format 14, Debian 12's clang-format).
#   scripts/format.sh --check   lists the files that are not laid out so, shows the start of what
#                               would change in the first few, and exits 1; exits 0 when all are
#   scripts/format.sh --fix     lays those files out in place
# The files: every tracked *.h and *.cpp (git ls-files), so build folders and generated sources
# never count.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$here"
formatter=${CLANG_FORMAT:-clang-format}
jobs=${CORVINA_JOBS:-$(nproc)}
shown_files=3      # files whose differences --check prints
shown_lines=40     # diff lines printed per file

usage() {
  echo "usage: scripts/format.sh --check | --fix" >&2
  exit 2
}

(($# == 1)) || usage
mode=$1
[[ "$mode" == "--check" || "$mode" == "--fix" ]] || usage

if ! command -v "$formatter" >/dev/null 2>&1; then
  echo "format: $formatter not found (scripts/install-deps.sh installs it)" >&2
  exit 2
fi
# Each clang-format release lays some code out differently; the tree is held to one of them.
version=$("$formatter" --version)
if [[ ! "$version" =~ version\ 14\. ]]; then
  echo "format: needs clang-format 14, found: $version" >&2
  exit 2
fi

mapfile -d '' files < <(git ls-files -z -- '*.h' '*.cpp')

if [[ "$mode" == "--fix" ]]; then
  printf '%s\0' "${files[@]}" | xargs -0 -r -n 16 -P "$jobs" "$formatter" -i --style=file
  exit 0
fi

# Each file laid out anew and compared with what it holds; the names of those that differ, sorted.
mapfile -t unformatted < <(printf '%s\0' "${files[@]}" | xargs -0 -r -n 16 -P "$jobs" bash -c '
  for f; do "$0" --style=file "$f" | cmp -s - "$f" || printf "%s\n" "$f"; done' "$formatter" | LC_ALL=C sort)

if ((${#unformatted[@]} == 0)); then
  echo "format: all ${#files[@]} C++ files follow .clang-format"
  exit 0
fi

echo "format: ${#unformatted[@]} of ${#files[@]} C++ files do not follow .clang-format:"
printf '  %s\n' "${unformatted[@]}"
for f in "${unformatted[@]:0:shown_files}"; do
  echo
  "$formatter" --style=file "$f" | diff -u --label "$f" --label "$f (formatted)" "$f" - | head -n "$shown_lines" || true
done
echo
echo "format: scripts/format.sh --fix lays them out"
exit 1
