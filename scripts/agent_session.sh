# Sourced by the window checks that drive the window through tavrin-cli and find its editors' controls
# by position. A command ends its agent session when it ends, so after each read through the window the
# agent strip shows for the quiet time (8 s) and then goes, and the editors below the transport move by
# its 48 px meanwhile: a position read before would miss. hold_agent_session keeps one agent connected
# for the rest of the window's run, so that the strip stays throughout: a stdio bridge
# (`tavrin-cli mcp`) that has initialized and whose input stays open on descriptor 7 until the check ends.
# Usage: hold_agent_session CLI DIR   (DIR: a scratch folder for the bridge's pipe and output)
hold_agent_session() {
  local cli=$1 dir=$2 _
  rm -f "$dir/agent-hold.in"
  mkfifo "$dir/agent-hold.in"
  "$cli" mcp <"$dir/agent-hold.in" >"$dir/agent-hold.out" 2>&1 &
  disown $!  # it ends by itself when its input closes with the check
  exec 7>"$dir/agent-hold.in"
  printf '%s\n' '{"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18","capabilities":{},"clientInfo":{"name":"window-check","version":"1"}}}' >&7
  for _ in $(seq 200); do
    grep -q '"id":1,"result"' "$dir/agent-hold.out" 2>/dev/null && return 0
    sleep 0.05
  done
  echo "hold_agent_session: the bridge did not answer: $(cat "$dir/agent-hold.out" 2>/dev/null)" >&2
  return 1
}
