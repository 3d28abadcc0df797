#!/usr/bin/env bash
# The run command: installs what is missing, builds, starts agent-sim on the loopback interface
# and connects a client to it.
#
# The viewer, corvina-player, is not built yet. Until it is, this command connects the command-line
# client corvina-probe to the bundled agent server, with the demo account, for the seconds given
# (default 20), and prints what it sees; the stream dump goes to a demo documents folder inside
# the build tree, never to your own.
#   scripts/run.sh [SECONDS]
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
root=${CORVINA_BUILD_ROOT:-$here}
jobs=${CORVINA_JOBS:-$(nproc)}
seconds=${1:-20}

bash "$here/scripts/install-deps.sh"
cmake -S "$here" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$root/build" -j "$jobs" --target agent-sim corvina-probe >/dev/null

bundle="$root/build/bundle"
demo="$root/build/demo"
mkdir -p "$demo/documents" "$demo/config"
export XDG_CONFIG_HOME="$demo/config"
export XDG_DOCUMENTS_DIR="$demo/documents"

# The agent server on a free loopback port, with its one demo account (demo:demo).
server_log="$demo/agent-sim.log"
coproc SIM { exec "$bundle/agent-sim" --port 0 2>"$server_log"; }
sim_pid=$SIM_PID
trap 'kill "$sim_pid" 2>/dev/null || true; wait "$sim_pid" 2>/dev/null || true' EXIT
read -r -t 20 line <&"${SIM[0]}" || { echo "agent-sim did not start; see $server_log"; exit 1; }
address=${line#listening on }
host=${address%:*}
port=${address##*:}
echo "agent-sim listening on $host:$port (log: $server_log)"

echo demo | "$bundle/corvina-probe" --server "$host" --port "$port" --user demo --password-stdin \
  --seconds "$seconds" --documents "$demo/documents"
