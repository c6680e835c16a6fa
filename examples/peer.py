#!/usr/bin/env python3
"""A small API on 127.0.0.1 for the bundled example workspace: `make run` starts it, runs
the example against it and stops it again."""
import json
import sys
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

USERS = [{"id": 1, "name": "김하늘", "role": "admin"}, {"id": 2, "name": "박구름", "role": "viewer"}]


class Handler(BaseHTTPRequestHandler):
    def answer(self, status, value):
        body = json.dumps(value, ensure_ascii=False).encode()
        self.send_response(status)
        self.send_header("Content-Type", "application/json; charset=utf-8")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        path = self.path.split("?")[0]
        if path == "/v1/users":
            return self.answer(200, {"users": USERS})
        if path.startswith("/v1/users/"):
            for user in USERS:
                if str(user["id"]) == path.rsplit("/", 1)[1]:
                    return self.answer(200, user)
        return self.answer(404, {"error": "not found"})

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        user = json.loads(self.rfile.read(length) or b"{}")
        user["id"] = len(USERS) + 1
        return self.answer(201, user)

    def log_message(self, *args):
        pass


if __name__ == "__main__":
    port = int(sys.argv[1]) if len(sys.argv) > 1 else 47615
    ThreadingHTTPServer(("127.0.0.1", port), Handler).serve_forever()
