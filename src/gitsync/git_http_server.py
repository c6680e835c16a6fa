# A git remote over HTTP for tests: git http-backend behind a small server on 127.0.0.1 that
# demands basic authentication. While it answers a request it looks at the command line of
# every process on the machine and records any that holds the secret, so a test can prove
# that credentials never reach an argument list.
#
# Usage: git_http_server.py <project root> <user> <file holding the password> <info file>
# Writes "<port> <pid>" to the info file once it listens; runs until killed.
import base64
import http.server
import os
import subprocess
import sys

root, user, password_file, info = sys.argv[1:5]
with open(password_file) as f:
    password = f.read()
expected = "Basic " + base64.b64encode(f"{user}:{password}".encode()).decode()
leaks = os.path.join(os.path.dirname(info), "cmdline-leaks")
requests = os.path.join(os.path.dirname(info), "requests")


def scan_cmdlines():
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        try:
            with open(f"/proc/{pid}/cmdline", "rb") as f:
                cmdline = f.read()
        except OSError:
            continue
        if password.encode() in cmdline or expected.split()[1].encode() in cmdline:
            with open(leaks, "a") as out:
                out.write(pid + " " + cmdline.replace(b"\0", b" ").decode(errors="replace") + "\n")


class Handler(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def handle_git(self):
        scan_cmdlines()
        with open(requests, "a") as out:
            out.write(f"{self.command} {self.path} auth={self.headers.get('Authorization') == expected}\n")
        if self.headers.get("Authorization") != expected:
            self.send_response(401)
            self.send_header("WWW-Authenticate", 'Basic realm="test"')
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        path, _, query = self.path.partition("?")
        body = b""
        if self.command == "POST":
            body = self.rfile.read(int(self.headers.get("Content-Length", "0")))
        env = {
            "PATH": "/usr/bin:/bin",
            "GIT_PROJECT_ROOT": root,
            "GIT_HTTP_EXPORT_ALL": "1",
            "PATH_INFO": path,
            "QUERY_STRING": query,
            "REQUEST_METHOD": self.command,
            "CONTENT_TYPE": self.headers.get("Content-Type", ""),
            "CONTENT_LENGTH": str(len(body)),
            "REMOTE_USER": user,
            "REMOTE_ADDR": "127.0.0.1",
            "GIT_CONFIG_NOSYSTEM": "1",
            "HOME": root,
        }
        if self.headers.get("Content-Encoding"):
            env["HTTP_CONTENT_ENCODING"] = self.headers["Content-Encoding"]
        if self.headers.get("Git-Protocol"):
            env["GIT_PROTOCOL"] = self.headers["Git-Protocol"]
        out = subprocess.run(["/usr/lib/git-core/git-http-backend"], input=body, env=env, capture_output=True).stdout
        head, _, payload = out.partition(b"\r\n\r\n")
        status = 200
        headers = []
        for line in head.split(b"\r\n"):
            name, _, value = line.decode().partition(":")
            if name.lower() == "status":
                status = int(value.strip().split()[0])
            elif name:
                headers.append((name, value.strip()))
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(payload)))
        self.end_headers()
        self.wfile.write(payload)

    do_GET = handle_git
    do_POST = handle_git


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
with open(info + ".tmp", "w") as f:
    f.write(f"{server.server_address[1]} {os.getpid()}\n")
os.rename(info + ".tmp", info)
server.serve_forever()
