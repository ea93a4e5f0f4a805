#!/usr/bin/env python3
"""An agent host's client that cancels its long call, as an SDK host does when its AbortSignal fires:
initialize, the "initialized" notification, the event stream, a `render` of BARS on a connection of its
own, then, AFTER seconds in, "notifications/cancelled" for that request on another connection. It reads
the call's answer (the server ends the POST with an error once the render has stopped), then closes its
connections and is gone. Usage: agent_client_cancels.py SERVER_JSON BARS AFTER. Prints the answer's error
message and how long after the cancel it came; exits 1 when a step fails."""
import json
import socket
import sys
import time

sys.path.insert(0, __file__.rsplit("/", 1)[0])
from agent_client_leaves import open_session, post, read_until  # noqa: E402


def main():
    info = json.load(open(sys.argv[1]))
    bars, after = sys.argv[2], float(sys.argv[3])
    port, token = info["port"], info["token"]
    session, conns, stream = open_session(port, token, "agent_client_cancels")
    call = json.dumps({"jsonrpc": "2.0", "id": 2, "method": "tools/call",
                       "params": {"name": "render", "arguments": {"bars": bars}}}).encode()
    waiting = socket.create_connection(("127.0.0.1", port), timeout=30)
    waiting.sendall((f"POST /mcp HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nAuthorization: Bearer {token}\r\n"
                     f"Content-Type: application/json\r\nAccept: application/json, text/event-stream\r\n"
                     f"Mcp-Session-Id: {session}\r\nContent-Length: {len(call)}\r\n\r\n").encode() + call)
    time.sleep(after)
    conn, status, _, _ = post(port, token, {
        "jsonrpc": "2.0", "method": "notifications/cancelled",
        "params": {"requestId": 2, "reason": "AbortError: the host aborted the call"}}, session)
    conns.append(conn)
    if status != 202:
        sys.exit(f"agent_client_cancels: the cancel answered {status}")
    cancelled_at = time.time()
    raw = read_until(waiting, b"\r\n\r\n")
    head, _, rest = raw.partition(b"\r\n\r\n")
    length = 0
    for line in head.decode().split("\r\n")[1:]:
        name, _, value = line.partition(":")
        if name.strip().lower() == "content-length":
            length = int(value.strip())
    while len(rest) < length:
        more = waiting.recv(65536)
        if not more:
            break
        rest += more
    answer = json.loads(rest[:length].decode())
    took = time.time() - cancelled_at
    if "error" not in answer:
        sys.exit(f"agent_client_cancels: the cancelled call answered a result: {rest[:200]!r}")
    print(f"{answer['error']['message']} {took:.2f}")
    for c in [waiting, stream] + conns:
        c.close()


if __name__ == "__main__":
    main()
