#!/usr/bin/env bash
# The run command: installs what is missing, builds, starts agent-sim on a free loopback port with
# a fresh demo password, and opens corvina-player already set up for it. Press Connect and the test
# picture appears; closing the viewer stops agent-sim.
#
# Everything the demo writes stays inside the build tree (build/demo/): the viewer's settings (the
# server, the port, the user "demo", the password sealed with a key of that folder, the channel
# count and the default channel), the snapshots and the stream dump. Your own settings and
# documents are never touched.
#   scripts/run.sh
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
root=${CORVINA_BUILD_ROOT:-$here}
jobs=${CORVINA_JOBS:-$(nproc)}

if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
  echo "scripts/run.sh opens a window: it needs a display (DISPLAY is not set)" >&2
  exit 1
fi

bash "$here/scripts/install-deps.sh"
cmake -S "$here" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$root/build" -j "$jobs" --target corvina-player agent-sim corvina-probe >/dev/null

bundle="$root/build/bundle"
demo="$root/build/demo"
rm -rf "$demo/config"
mkdir -p "$demo/documents" "$demo/config"
chmod 700 "$demo/config"
export XDG_CONFIG_HOME="$demo/config"
export XDG_DOCUMENTS_DIR="$demo/documents"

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
  --seconds 0.5 --save-settings --documents "$demo/documents" >/dev/null ||
  { echo "could not set up the viewer's settings for agent-sim; see $server_log" >&2; exit 1; }
password=

echo "corvina-player: press Connect to see the test picture; settings in $demo/config"
status=0
"$bundle/corvina-player" || status=$?
exit $status
