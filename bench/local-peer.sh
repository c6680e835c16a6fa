# Sourced by the benchmark scripts: starts bench/local-peer.js in the background and waits
# until it listens. The caller kills "$peer_pid" on exit.
#   start_local_peer WORK_DIR [BIG_BODY_FILE]   sets peer_pid and peer_port

start_local_peer() {
  local dir=$1 big=${2:-}
  : >"$dir/peer.port"
  node "$(dirname "${BASH_SOURCE[0]}")/local-peer.js" ${big:+"$big"} >"$dir/peer.port" 2>"$dir/peer.log" &
  peer_pid=$!
  for _ in $(seq 100); do
    peer_port=$(head -n 1 "$dir/peer.port" || true)
    [ -n "$peer_port" ] && return 0
    kill -0 "$peer_pid" 2>/dev/null || break
    sleep 0.05
  done
  echo "the local peer did not start: $(cat "$dir/peer.log")" >&2
  return 1
}
