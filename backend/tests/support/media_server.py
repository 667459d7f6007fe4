#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""A local media server for tests: serves one folder on 127.0.0.1 with Range
support. Routes under /slow/ are throttled, routes under /held/ are throttled
until a file named "release" appears in the folder and are then sent at full
speed, routes under /die/ send half of the file and drop the connection,
/feed/<name> answers an RSS feed made from <folder>/<name>.feed (JSON: a
"title" and "items" of "title", "file" and optional "duration" and "image";
or "repeat": {"file", "count"} for many items of one file), each item's
enclosure an address on this server, or "file" itself when it is an
address with a scheme (which may be any text). Every request line and Range header is
appended to <folder>/requests.log. Prints the port on stdout, then serves
until killed. Arguments: the folder, the throttled rate, and optionally the port."""
import http.server
import json
import os
import re
import socketserver
import sys
import time
from urllib.parse import quote, unquote
from xml.sax.saxutils import escape, quoteattr

ROOT = sys.argv[1]
RATE = int(sys.argv[2]) if len(sys.argv) > 2 else 256 * 1024  # bytes per second on /slow/


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def log_request_line(self):
        with open(os.path.join(ROOT, "requests.log"), "a") as log:
            log.write(f"{self.command} {self.path} range={self.headers.get('Range', '-')}\n")

    def do_HEAD(self):
        self.serve(body=False)

    def do_GET(self):
        self.serve(body=True)

    def feed(self, name, body):
        spec_file = os.path.normpath(os.path.join(ROOT, name + ".feed"))
        if not spec_file.startswith(ROOT) or not os.path.isfile(spec_file):
            self.send_error(404)
            return
        with open(spec_file) as f:
            spec = json.load(f)
        base = f"http://{self.headers.get('Host')}/"
        items = spec.get("items", [])
        repeat = spec.get("repeat")
        if repeat:
            items = [{"title": f"Item {n}", "file": f"{repeat['file']}?n={n}"}
                     for n in range(repeat["count"])]
        parts = ['<?xml version="1.0" encoding="UTF-8"?>\n'
                 '<rss version="2.0" xmlns:itunes="http://www.itunes.com/dtds/podcast-1.0.dtd">'
                 f'<channel><title>{escape(spec["title"])}</title><link>{escape(base)}</link>']
        for item in items:
            url = item["file"]
            if not re.match(r"[A-Za-z][A-Za-z0-9+.-]*:", url):
                url = base + quote(url, safe="/?=&")
            parts.append(f'<item><title>{escape(item["title"])}</title>'
                         f'<enclosure url={quoteattr(url)} type="video/mp4" length="0"/>')
            if "duration" in item:
                parts.append(f'<itunes:duration>{item["duration"]}</itunes:duration>')
            if "image" in item:
                parts.append(f'<itunes:image href={quoteattr(base + item["image"])}/>')
            parts.append("</item>")
        parts.append("</channel></rss>\n")
        data = "".join(parts).encode()
        self.send_response(200)
        self.send_header("Content-Type", "application/rss+xml; charset=utf-8")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        if body:
            self.wfile.write(data)

    def serve(self, body):
        self.log_request_line()
        path = unquote(self.path.split("?", 1)[0])
        if path.startswith("/feed/"):
            self.feed(path[len("/feed/"):], body)
            return
        mode = None
        for prefix in ("/slow/", "/held/", "/die/"):
            if path.startswith(prefix):
                mode, path = prefix.strip("/"), "/" + path[len(prefix):]
        file = os.path.normpath(os.path.join(ROOT, path.lstrip("/")))
        if not file.startswith(ROOT) or not os.path.isfile(file):
            self.send_error(404)
            return
        size = os.path.getsize(file)
        start, end = 0, size - 1
        match = re.match(r"bytes=(\d*)-(\d*)", self.headers.get("Range", ""))
        status = 200
        if match and (match.group(1) or match.group(2)):
            if match.group(1):
                start = int(match.group(1))
                if match.group(2):
                    end = min(int(match.group(2)), size - 1)
            else:
                start = max(0, size - int(match.group(2)))
            if start >= size:
                self.send_response(416)
                self.send_header("Content-Range", f"bytes */{size}")
                self.send_header("Content-Length", "0")
                self.end_headers()
                return
            status = 206
        types = {".mp4": "video/mp4", ".webm": "video/webm", ".html": "text/html; charset=utf-8",
                 ".m3u8": "application/vnd.apple.mpegurl", ".ts": "video/mp2t",
                 ".mpd": "application/dash+xml", ".m4s": "video/iso.segment",
                 ".jpg": "image/jpeg", ".vtt": "text/vtt; charset=utf-8"}
        self.send_response(status)
        self.send_header("Content-Type", types.get(os.path.splitext(file)[1], "application/octet-stream"))
        self.send_header("Accept-Ranges", "bytes")
        self.send_header("Content-Length", str(end - start + 1))
        if status == 206:
            self.send_header("Content-Range", f"bytes {start}-{end}/{size}")
        self.end_headers()
        if not body:
            return
        with open(file, "rb") as f:
            f.seek(start)
            remaining = end - start + 1
            if mode == "die":
                remaining //= 2
            # Small steps while held, so that a release is noticed soon.
            chunk = 4 * 1024 if mode == "held" else 16 * 1024
            release = os.path.join(ROOT, "release")
            while remaining > 0:
                data = f.read(min(chunk, remaining))
                if not data:
                    break
                try:
                    self.wfile.write(data)
                    self.wfile.flush()
                except (BrokenPipeError, ConnectionResetError):
                    return
                remaining -= len(data)
                if mode == "slow" or (mode == "held" and not os.path.exists(release)):
                    time.sleep(len(data) / RATE)
        if mode == "die":
            self.close_connection = True
            self.connection.shutdown(2)


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True


# An optional third argument is the port, for a server that comes back where one was.
server = Server(("127.0.0.1", int(sys.argv[3]) if len(sys.argv) > 3 else 0), Handler)
print(server.server_address[1], flush=True)
server.serve_forever()
