#!/usr/bin/env python3
"""An agent host's client that leaves without a DELETE, as most hosts do when they close their client:
initialize, the "initialized" notification, the event stream (GET /mcp), one read (get_project), then it
closes its connections and is gone. Usage: agent_client_leaves.py SERVER_JSON. Prints the read's first line
of text; exits 1 when a step fails."""
import json
import socket
import sys


def read_until(conn, marker):
    """What the connection sends up to and past `marker`; ends the script when it closes first."""
    raw = b""
    while marker not in raw:
        more = conn.recv(65536)
        if not more:
            sys.exit("agent_client_leaves: the server closed before " + marker.decode().strip())
        raw += more
    return raw


def post(port, token, body, session=None):
    data = json.dumps(body).encode()
    head = (f"POST /mcp HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nAuthorization: Bearer {token}\r\n"
            f"Content-Type: application/json\r\nAccept: application/json, text/event-stream\r\n"
            f"Content-Length: {len(data)}\r\n")
    if session:
        head += f"Mcp-Session-Id: {session}\r\n"
    conn = socket.create_connection(("127.0.0.1", port), timeout=20)
    conn.sendall(head.encode() + b"\r\n" + data)
    head_bytes, _, rest = read_until(conn, b"\r\n\r\n").partition(b"\r\n\r\n")
    headers = {}
    for line in head_bytes.decode().split("\r\n")[1:]:
        name, _, value = line.partition(":")
        headers[name.strip().lower()] = value.strip()
    length = int(headers.get("content-length", "0"))
    while len(rest) < length:
        more = conn.recv(65536)
        if not more:
            break
        rest += more
    status = int(head_bytes.split(b" ")[1])
    return conn, status, headers, rest[:length].decode()


def open_session(port, token, who):
    """An SDK host's start: initialize, the "initialized" notification and the event stream, read up to its
    greeting. Gives the session id, the request connections (kept open, keep-alive, until the client
    closes, as HTTP clients do) and the stream."""
    conn, status, headers, _ = post(port, token, {
        "jsonrpc": "2.0", "id": 0, "method": "initialize",
        "params": {"protocolVersion": "2025-06-18", "capabilities": {},
                   "clientInfo": {"name": "sdk-host", "version": "1.0.0"}}})
    session = headers.get("mcp-session-id")
    if status != 200 or not session:
        sys.exit(f"{who}: initialize answered {status}")
    conns = [conn]
    conn, status, _, _ = post(port, token, {"jsonrpc": "2.0", "method": "notifications/initialized"}, session)
    conns.append(conn)
    stream = socket.create_connection(("127.0.0.1", port), timeout=20)
    stream.sendall((f"GET /mcp HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nAuthorization: Bearer {token}\r\n"
                    f"Accept: text/event-stream\r\nMcp-Session-Id: {session}\r\n\r\n").encode())
    read_until(stream, b": connected")
    return session, conns, stream


def main():
    info = json.load(open(sys.argv[1]))
    port, token = info["port"], info["token"]
    session, conns, stream = open_session(port, token, "agent_client_leaves")
    conn, status, _, body = post(port, token, {
        "jsonrpc": "2.0", "id": 1, "method": "tools/call",
        "params": {"name": "get_project", "arguments": {}}}, session)
    conns.append(conn)
    reply = json.loads(body)
    text = reply["result"]["content"][0]["text"]
    print(text.splitlines()[0])
    # Gone: every connection closed, no DELETE.
    stream.close()
    for c in conns:
        c.close()


if __name__ == "__main__":
    main()
