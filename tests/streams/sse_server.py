"""A server-sent events peer for the streaming tests, on Python's standard library only.

Prints its port on the first line of standard output and serves until killed:
  /events    two events (one carrying the token given as argv[1]), then the end of the stream
  /longline  3 MiB of data without a line end
  /json      a JSON answer instead of an event stream
  /refused   a 403 answer with a body
  /silent    no answer at all
"""
import http.server
import sys
import time

TOKEN = sys.argv[1]


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"

    def log_message(self, *args):
        pass

    def head(self, status, content_type):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.end_headers()

    def do_GET(self):
        if self.path == "/events":
            self.head(200, "text/event-stream; charset=utf-8")
            seen = self.headers.get("Authorization", "")
            self.wfile.write(("\ufeffid: 1\r\ndata: auth " + seen + "\r\n\r\n").encode())
            self.wfile.write(b"event: note\ndata: {\"password\":\"p\",\"n\":1}\n\ndata: tail never dispatched")
        elif self.path == "/longline":
            self.head(200, "text/event-stream")
            chunk = b"a" * 65536
            try:
                for _ in range(48):
                    self.wfile.write(chunk)
            except OSError:
                pass
        elif self.path == "/json":
            self.head(200, "application/json")
            self.wfile.write(b"{}")
        elif self.path == "/refused":
            self.head(403, "text/plain")
            self.wfile.write(b"no entry for " + TOKEN.encode())
        elif self.path == "/silent":
            time.sleep(120)


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
server.daemon_threads = True
print(server.server_address[1], flush=True)
server.serve_forever()
