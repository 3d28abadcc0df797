#!/usr/bin/env bash
# The run command: installs what is missing, builds, starts agent-sim on a free loopback port with
# a fresh demo password, and opens corvina-player already set up for it. Press Connect and the test
# picture appears; closing the viewer stops agent-sim.
#
# Everything the demo writes stays inside the build tree (build/demo/): the viewer's settings (the
# server, the port, the user "demo", the password sealed with a key of that folder, the channel
# count and the default channel) in config/, the snapshots and the stream dump in documents/, and
# the caches of the libraries in cache/. Nothing is written into your home folder.
#   scripts/run.sh
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
root=${CORVINA_BUILD_ROOT:-$here}
jobs=${CORVINA_JOBS:-$(nproc)}

if [[ -z "${DISPLAY:-}" ]]; then
  echo "scripts/run.sh opens a window: it needs an X display (DISPLAY is not set; on a Wayland desktop, XWayland provides one)" >&2
  exit 1
fi

bash "$here/scripts/install-deps.sh"
# A build folder keeps the generator it was made with (the test command makes build/ with Unix
# Makefiles); a new one is made with Ninja.
generator=()
[[ -f "$root/build/CMakeCache.txt" ]] || generator=(-G Ninja)
cmake -S "$here" -B "$root/build" "${generator[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$root/build" -j "$jobs" --target corvina-player agent-sim corvina-probe >/dev/null

bundle="$root/build/bundle"
demo="$root/build/demo"
rm -rf "$demo/config"
mkdir -p "$demo/documents" "$demo/config" "$demo/cache"
chmod 700 "$demo/config"
export XDG_CONFIG_HOME="$demo/config"
export XDG_CACHE_HOME="$demo/cache"
# The documents folder, as every program of the project takes it: the one user-dirs.dirs of the
# settings folder names (the environment variable of that name is not looked at).
printf 'XDG_DOCUMENTS_DIR="%s"\n' "$demo/documents" >"$demo/config/user-dirs.dirs"

# A fresh password for this run, in a file only its user can read (never on a command line).
password=$(head -c 32 /dev/urandom | base64 | tr -dc 'A-Za-z0-9' | head -c 12)
users="$demo/config/users.txt"
(umask 077 && printf 'demo:%s\n' "$password" >"$users")

server_log="$demo/agent-sim.log"
coproc SIM { exec "$bundle/agent-sim" --port 0 --users-file "$users" 2>"$server_log"; }
sim_pid=$SIM_PID
trap 'kill "$sim_pid" 2>/dev/null || true; wait "$sim_pid" 2>/dev/null || true' EXIT
read -r -t 20 line <&"${SIM[0]}" || { echo "agent-sim did not start; see $server_log" >&2; exit 1; }
address=${line#listening on }
host=${address%:*}
port=${address##*:}
echo "agent-sim listening on $host:$port (log: $server_log)"

# The viewer's settings, stored the way its settings dialog stores them after a successful check:
# a test login first, then server, port, user, the sealed password and the server's channel count.
printf '%s\n' "$password" | "$bundle/corvina-probe" --server "$host" --port "$port" --user demo --password-stdin \
  --seconds 0.5 --save-settings >/dev/null ||
  { echo "could not set up the viewer's settings for agent-sim; see $server_log" >&2; exit 1; }
password=

echo "corvina-player: press Connect to see the test picture; settings in $demo/config"
status=0
"$bundle/corvina-player" || status=$?
exit $status
