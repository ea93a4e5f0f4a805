#!/usr/bin/env python3
"""Sends many tool calls to a running Tavrin's tool server, as agents do: several sessions at once, each
one call after the other, over HTTP with the bearer token from the discovery file.

  mcp_flood.py DATA_DIR TOOL ARGS_TEMPLATE COUNT [--sessions N] [--progress FILE]

ARGS_TEMPLATE is JSON in which "{i}" stands for the call's number (0 … COUNT-1) and "{v}" for a value
that changes with it (-1 … -20 in steps of 1, repeating). Prints one JSON line: the number of calls, the
failures (the first few reasons), and the monotonic start and end in microseconds (CLOCK_MONOTONIC, as
the program's frame log). With --progress, the number of answered calls is written to FILE as they come.
Exit status 1 when a call failed.
"""
import argparse
import http.client
import json
import sys
import threading
import time


def server_info(data_dir):
    with open(f"{data_dir}/agent/server.json", encoding="utf-8") as f:
        info = json.load(f)
    return info["port"], info["token"]


class Session:
    def __init__(self, port, token, name):
        self.port, self.token, self.session, self.counter = port, token, None, 0
        self.request("initialize", {"protocolVersion": "2025-06-18", "capabilities": {},
                                    "clientInfo": {"name": name, "version": "1"}})

    def request(self, method, params):
        self.counter += 1
        body = json.dumps({"jsonrpc": "2.0", "id": self.counter, "method": method, "params": params}).encode()
        headers = {"Authorization": f"Bearer {self.token}", "Content-Type": "application/json",
                   "Accept": "application/json, text/event-stream"}
        if self.session:
            headers["Mcp-Session-Id"] = self.session
        conn = http.client.HTTPConnection("127.0.0.1", self.port, timeout=60)
        try:
            conn.request("POST", "/mcp", body, headers)
            response = conn.getresponse()
            text = response.read().decode("utf-8", "replace")
            self.session = response.getheader("mcp-session-id") or self.session
        finally:
            conn.close()
        if response.status != 200:
            raise RuntimeError(f"HTTP {response.status}: {text[:200]}")
        answer = json.loads(text)
        if "error" in answer:
            raise RuntimeError(f"JSON-RPC error: {answer['error']}")
        return answer.get("result")

    def call(self, tool, arguments):
        result = self.request("tools/call", {"name": tool, "arguments": arguments})
        if result.get("isError"):
            texts = [c.get("text", "") for c in result.get("content", []) if c.get("type") == "text"]
            raise RuntimeError(f"{tool}: {' '.join(texts)[:200]}")
        return result


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("data_dir")
    parser.add_argument("tool")
    parser.add_argument("template")
    parser.add_argument("count", type=int)
    parser.add_argument("--sessions", type=int, default=4)
    parser.add_argument("--progress")
    a = parser.parse_args()
    port, token = server_info(a.data_dir)
    lock = threading.Lock()
    done, failures = [0], []
    next_call = [0]

    def progress():
        if a.progress:
            with open(a.progress + ".tmp", "w") as f:
                f.write(f"{done[0]}\n")
            import os
            os.replace(a.progress + ".tmp", a.progress)

    def worker(k):
        try:
            s = Session(port, token, f"flood-{k}")
        except Exception as e:  # noqa: BLE001 — reported with the others
            with lock:
                failures.append(f"session {k}: {e}")
            return
        while True:
            with lock:
                i = next_call[0]
                if i >= a.count:
                    return
                next_call[0] += 1
            args = a.template.replace("{i}", str(i)).replace("{v}", str(-1 - i % 20))
            try:
                s.call(a.tool, json.loads(args))
            except Exception as e:  # noqa: BLE001
                with lock:
                    failures.append(f"call {i}: {e}")
            with lock:
                done[0] += 1
                progress()

    start = time.monotonic_ns() // 1000
    threads = [threading.Thread(target=worker, args=(k,)) for k in range(a.sessions)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    end = time.monotonic_ns() // 1000
    print(json.dumps({"calls": done[0], "failures": len(failures), "reasons": failures[:5],
                      "start_us": start, "end_us": end}))
    sys.exit(1 if failures or done[0] != a.count else 0)


if __name__ == "__main__":
    main()
