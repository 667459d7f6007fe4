#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""A local HTTP proxy for tests: forwards plain requests made to it with an
absolute address and tunnels CONNECT, and appends one line per request to
<folder>/proxy.log ("GET http://host:port/path" or "CONNECT host:port"),
after the "Proxy-Authorization" it was given ("auth=<value>" or "auth=-").
Only 127.0.0.1 is reached: a request for any other host is logged and
answered 403, so no test leaves the machine. Prints the port on stdout, then serves until killed."""
import http.server
import os
import select
import socket
import socketserver
import sys
import urllib.parse

ROOT = sys.argv[1]


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def note(self, line):
        auth = self.headers.get("Proxy-Authorization", "-")
        with open(os.path.join(ROOT, "proxy.log"), "a") as log:
            log.write(f"{line} auth={auth}\n")

    def do_CONNECT(self):
        self.note(f"CONNECT {self.path}")
        host, _, port = self.path.rpartition(":")
        if host != "127.0.0.1":
            self.send_error(403)
            return
        try:
            upstream = socket.create_connection((host.strip("[]"), int(port)))
        except OSError:
            self.send_error(502)
            return
        self.send_response(200, "Connection established")
        self.end_headers()
        self.close_connection = True
        sockets = [self.connection, upstream]
        try:
            while True:
                readable, _, _ = select.select(sockets, [], [])
                for source in readable:
                    data = source.recv(65536)
                    if not data:
                        return
                    (upstream if source is self.connection else self.connection).sendall(data)
        except OSError:
            pass
        finally:
            upstream.close()

    def forward(self):
        self.note(f"{self.command} {self.path}")
        target = urllib.parse.urlsplit(self.path)
        if target.scheme != "http" or target.hostname != "127.0.0.1":
            self.send_error(403)
            return
        length = int(self.headers.get("Content-Length", 0))
        body = self.rfile.read(length) if length else b""
        upstream = socket.create_connection((target.hostname, target.port or 80))
        path = target.path or "/"
        if target.query:
            path += "?" + target.query
        lines = [f"{self.command} {path} HTTP/1.1"]
        for name, value in self.headers.items():
            if name.lower() not in ("proxy-authorization", "proxy-connection", "connection"):
                lines.append(f"{name}: {value}")
        lines.append("Connection: close")
        upstream.sendall(("\r\n".join(lines) + "\r\n\r\n").encode("latin-1") + body)
        # The answer goes back as it comes, and the client's connection ends with it.
        self.close_connection = True
        try:
            while True:
                data = upstream.recv(65536)
                if not data:
                    break
                self.connection.sendall(data)
        except OSError:
            pass
        finally:
            upstream.close()

    do_GET = forward
    do_HEAD = forward
    do_POST = forward


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True


server = Server(("127.0.0.1", 0), Handler)
print(server.server_address[1], flush=True)
server.serve_forever()
