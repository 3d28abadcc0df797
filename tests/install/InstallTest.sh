#!/usr/bin/env bash
# The install as a user makes it: cmake --install into a fresh prefix, then the installed programs
# run from PREFIX/bin: agent-sim on a free loopback port, corvina-probe logged in to it with the
# demo account. Checks the layout (bundle folder, launchers, man pages, no run-time files of the
# build tree) and that each program runs from the bundle folder, its program directory.
#   InstallTest.sh BUILD_DIR CMAKE
set -euo pipefail

build=$1
cmake=$2
prefix=$(mktemp -d "${TMPDIR:-/tmp}/corvina-install-XXXXXX")
sim_pid=
cleanup() {
  if [[ -n "$sim_pid" ]]; then
    kill "$sim_pid" 2>/dev/null || true
    wait "$sim_pid" 2>/dev/null || true
  fi
  rm -rf "$prefix"
}
trap cleanup EXIT
fail() {
  echo "FAILED: $*" >&2
  exit 1
}

"$cmake" --install "$build" --prefix "$prefix" >"$prefix.log" 2>&1 || { cat "$prefix.log"; rm -f "$prefix.log"; fail "cmake --install"; }
rm -f "$prefix.log"

bundle=$prefix/lib/corvina-player
for file in agent-sim corvina-probe English.rcc SimpleChinese.rcc TraditionalChinese.rcc; do
  [[ -f "$bundle/$file" ]] || fail "$bundle/$file is not installed"
done
[[ -w "$bundle" ]] || fail "the bundle folder $bundle is not writable by its user"
for file in log.txt record.xml; do
  [[ ! -e "$bundle/$file" ]] || fail "$file of the build tree was installed"
done
for program in agent-sim corvina-probe; do
  [[ -L "$prefix/bin/$program" && -x "$prefix/bin/$program" ]] || fail "no launcher $prefix/bin/$program"
  [[ "$(readlink -f "$prefix/bin/$program")" == "$(readlink -f "$bundle/$program")" ]] ||
    fail "$prefix/bin/$program does not lead to the bundle"
  page=$prefix/share/man/man1/$program.1
  [[ -f "$page" ]] || fail "no man page $page"
  head -n 1 "$page" | grep -q "^\.TH ${program^^} 1 " || fail "$page does not begin with .TH"
  # The page says what --help says: its first option line is there.
  help=$("$bundle/$program" --help)
  option=$(grep -o -m 1 -- '--[a-z-]*' <<<"$help" | head -n 1)
  grep -qF -- "${option//-/\\-}" "$page" || fail "$page lacks $option of the --help text"
  if command -v man >/dev/null; then
    LANG=C MANWIDTH=100 man -l "$page" 2>/dev/null | grep -qF -- "$option" || fail "man does not show $option in $page"
  fi
done

# The installed agent server, started through its launcher.
exec {sim_out}< <(exec "$prefix/bin/agent-sim" --port 0 --quiet)
sim_pid=$!
read -r -t 30 line <&"$sim_out" || fail "agent-sim printed no listening line"
[[ "$line" =~ ^listening\ on\ 127\.0\.0\.1:([0-9]+)$ ]] || fail "agent-sim said: $line"
port=${BASH_REMATCH[1]}
# Its program directory is the bundle folder: /proc/self/exe leads there, not to bin/.
[[ "$(readlink -f "/proc/$sim_pid/exe")" == "$(readlink -f "$bundle/agent-sim")" ]] ||
  fail "agent-sim runs as $(readlink -f "/proc/$sim_pid/exe")"

# The installed probe finds its language file beside itself (else it would end with status 6).
home=$prefix/home
mkdir -p "$home"
status=0
out=$(echo demo | env HOME="$home" XDG_CONFIG_HOME="$home/config" LANG=C \
  LC_ALL= LC_MESSAGES= "$prefix/bin/corvina-probe" --port "$port" --user demo --password-stdin --seconds 1) || status=$?
[[ $status -eq 0 ]] || fail "corvina-probe ended with status $status: $out"
grep -qx "Connected to the server." <<<"$out" || fail "corvina-probe did not connect: $out"
grep -qx "server-info: company=VELMORA-AGENT-1 channels=4" <<<"$out" || fail "the login was not accepted: $out"
grep -q "^stream: fps=25 size=352x288 " <<<"$out" || fail "no stream: $out"
# The installed viewer: its desktop entry and icon, and a window under an X server of its own.
entry=$prefix/share/applications/corvina-player.desktop
[[ -f "$entry" ]] || fail "no desktop entry $entry"
grep -qx "Exec=$prefix/bin/corvina-player" "$entry" || fail "the desktop entry does not start $prefix/bin/corvina-player"
[[ -f "$prefix/share/icons/hicolor/256x256/apps/corvina-player.png" ]] || fail "no icon for the desktop entry"
for file in corvina-player config.ini top.gif ptz.gif ptz_big.gif; do
  [[ -f "$bundle/$file" ]] || fail "$bundle/$file is not installed"
done
[[ -L "$prefix/bin/corvina-player" ]] || fail "no launcher $prefix/bin/corvina-player"
if [[ -x /usr/bin/Xvfb ]]; then
  exec {xvfb_out}< <(exec /usr/bin/Xvfb -displayfd 1 -screen 0 240x320x24 -nolisten tcp 2>/dev/null)
  xvfb_pid=$!
  read -r -t 30 display <&"$xvfb_out" || fail "Xvfb did not start"
  runtime=$(mktemp -d)
  chmod 700 "$runtime"
  env DISPLAY=":$display" HOME="$home" XDG_CONFIG_HOME="$home/config" \
    XDG_RUNTIME_DIR="$runtime" LANG=C LC_ALL= "$prefix/bin/corvina-player" 2>"$prefix/viewer.log" &
  viewer_pid=$!
  shown=
  for _ in $(seq 1 300); do
    if DISPLAY=":$display" xdotool search --onlyvisible --pid "$viewer_pid" >/dev/null 2>&1; then
      shown=yes
      break
    fi
    sleep 0.1
  done
  [[ "$(readlink -f "/proc/$viewer_pid/exe")" == "$(readlink -f "$bundle/corvina-player")" ]] ||
    fail "corvina-player does not run from the bundle"
  kill -TERM "$viewer_pid"
  viewer_status=0
  wait "$viewer_pid" || viewer_status=$?
  kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$runtime"
  [[ -n "$shown" ]] || fail "the installed viewer showed no window: $(cat "$prefix/viewer.log")"
  [[ $viewer_status -eq 0 ]] || fail "the installed viewer ended with status $viewer_status after SIGTERM"
fi

echo "installed into $prefix and ran from $prefix/bin"
