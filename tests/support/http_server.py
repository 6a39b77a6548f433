#!/usr/bin/env python3
"""A small HTTP server on 127.0.0.1 for the tests, started and stopped by them.

usage: http_server.py PORT_FILE LOG_FILE ROUTES_FILE [--listen HOST:PORT] [--tls CERT KEY]

By default it listens on an ephemeral port of 127.0.0.1 in plain HTTP;
--listen chooses the address and --tls serves HTTPS with that certificate
and key (the device check's stand-in for the service's hosts).

ROUTES_FILE is JSON: {"/path": ROUTE, ...}, matched on the path with its
query string when a route names one, else without it; "*" matches any other
path. A ROUTE is an object, or a list of
objects served one after the other (the last one repeats):
  status        HTTP status (200)
  body          text of the body
  file          path of a file whose bytes are the body
  fill, size    the body is `size` copies of the one-character text `fill`
  delay         seconds to wait before answering
  content_type  Content-Type ("application/octet-stream")
  location      a Location header (with a 3xx status: a redirect)
  ranges        true: honour "Range: bytes=a-b" with 206 and Content-Range
  range_most    with ranges: answer at most this many bytes of the range
  range_shift   with ranges: answer the range this many bytes further on
  drop          true: close the connection without answering
  stall, stall_after  after the first `stall_after` body bytes (0), wait
                `stall` seconds before sending the rest
  cut_after     close the connection after this many body bytes
  rate          send the body at most this many bytes a second
  slow_after, slow_rate  once this answer has sent `slow_after` body bytes,
                go on at `slow_rate` bytes a second (a throttled request)
  by_body       {TEXT: ROUTE, ...}: the route of the first TEXT found in the
                request's body (a player request names its video there);
                404 when none is
  dir           (a route whose path ends with "/") the files of this folder
                under that path, read when asked (a folder that grows, as a
                live stream's); 404 for a name that is not there
  refuse_once   with dir: the first request of a name ending with this text
                is answered 403 (an address that expired)
  hls_live      {"playlist": PATH, "initial": N, "window": W, "end_file": PATH}:
                a live stream's media playlist made of the whole one at PATH:
                its first N segments are out when the server starts, one
                more each target duration (or each "every" seconds), the
                newest W listed, and the end tag once all are out or
                end_file exists; with "loop" true the segments come round
                again without end, numbered on ("s_0_123.ts" is the file
                of its number modulo their count; see loop_count)
  loop_count    with dir: a name "PREFIX_N.ts" is the file "PREFIX_(N mod
                loop_count).ts"
Every request is appended to LOG_FILE as one JSON line: method, path, headers,
body and arrival time (seconds since the epoch); once answered, LOG_FILE.sent gets its path, status and the number
of body bytes written. The port is written to PORT_FILE once the server listens."""
import json, os, re, sys, threading, time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

port_file, log_file, routes_file = sys.argv[1:4]
options = sys.argv[4:]
listen = ("127.0.0.1", 0)
tls = None
while options:
    if options[0] == "--listen":
        host, _, port = options[1].rpartition(":")
        listen, options = (host, int(port)), options[2:]
    elif options[0] == "--tls":
        tls, options = (options[1], options[2]), options[3:]
    else:
        sys.exit("http_server.py: unknown option " + options[0])
routes = json.load(open(routes_file))
counters = {}
lock = threading.Lock()


refused_once = set()
started = time.time()


def live_playlist(spec):
    """The sliding window of a whole media playlist, as it stands now."""
    lines = open(spec["playlist"]).read().splitlines()
    segments, target, pending = [], 2, None
    for line in lines:
        if line.startswith("#EXT-X-TARGETDURATION:"):
            target = int(line.split(":", 1)[1])
        elif line.startswith("#EXTINF:"):
            pending = line
        elif line and not line.startswith("#") and pending:
            segments.append((pending, line))
            pending = None
    out_now = spec["initial"] + int((time.time() - started) / spec.get("every", target))
    loop = spec.get("loop", False)
    if not loop:
        out_now = min(len(segments), out_now)
    first = max(0, out_now - spec["window"])
    text = f"#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:{target}\n#EXT-X-MEDIA-SEQUENCE:{first}\n"
    for n in range(first, out_now):
        inf, name = segments[n % len(segments)]
        if loop:
            if n % len(segments) == 0 and n > first:
                text += "#EXT-X-DISCONTINUITY\n"
            name = re.sub(r"_\d+\.ts$", f"_{n}.ts", name)
        text += inf + "\n" + name + "\n"
    if (not loop and out_now == len(segments)) or os.path.exists(spec.get("end_file", "")):
        text += "#EXT-X-ENDLIST\n"
    return text


def folder_route(path):
    """The route of a file under a "dir" route's path, or None."""
    for prefix, route in routes.items():
        if not (prefix.endswith("/") and isinstance(route, dict) and "dir" in route and path.startswith(prefix)):
            continue
        name = path[len(prefix):]
        if not name or "/" in name or name.startswith("."):
            return None
        refuse = route.get("refuse_once")
        with lock:
            if refuse and name.endswith(refuse) and refuse not in refused_once:
                refused_once.add(refuse)
                return {"status": 403, "body": "expired"}
        if route.get("loop_count"):
            m = re.fullmatch(r"(.*_)(\d+)\.ts", name)
            if m:
                name = f"{m.group(1)}{int(m.group(2)) % route['loop_count']}.ts"
        full = os.path.join(route["dir"], name)
        return {"file": full} if os.path.isfile(full) else None
    return None


def pick(path):
    if path not in routes:
        found = folder_route(path)
        if found is not None:
            return found
    route = routes.get(path, routes.get("*"))
    if isinstance(route, list):
        with lock:
            n = counters.get(path, 0)
            counters[path] = n + 1
        route = route[min(n, len(route) - 1)]
    return route


class Handler(BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def record(self, body):
        entry = {"method": self.command, "path": self.path, "headers": dict(self.headers.items()),
                 "body": body.decode("utf-8", "replace"), "time": time.time()}
        with lock, open(log_file, "a") as f:
            f.write(json.dumps(entry) + "\n")

    def answer(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length else b""
        self.record(body)
        # A route may name a query too; else the path alone picks it.
        route = pick(self.path) if self.path in routes else pick(self.path.split("?", 1)[0])
        if route is not None and "by_body" in route:
            text = body.decode("utf-8", "replace")
            route = next((r for key, r in route["by_body"].items() if key in text), None)
        if route is None:
            route = {"status": 404, "body": "<html><body>Not Found</body></html>", "content_type": "text/html"}
        time.sleep(route.get("delay", 0))
        if route.get("drop"):
            self.close_connection = True
            return
        if "hls_live" in route:
            data = live_playlist(route["hls_live"]).encode()
        elif "file" in route:
            try:
                data = open(route["file"], "rb").read()
            except OSError:  # a growing folder's file gone meanwhile
                route, data = {"status": 404}, b""
        elif "fill" in route:
            data = route["fill"].encode() * route["size"]
        else:
            data = route.get("body", "").encode()
        status = route.get("status", 200)
        headers = {"Content-Type": route.get("content_type", "application/octet-stream")}
        if "location" in route:
            headers["Location"] = route["location"]
        m = re.fullmatch(r"bytes=(\d*)-(\d*)", self.headers.get("Range", "")) if route.get("ranges") else None
        if route.get("ranges"):
            headers["Accept-Ranges"] = "bytes"
        if m and data:
            first = int(m.group(1)) if m.group(1) else max(0, len(data) - int(m.group(2)))
            last = int(m.group(2)) if m.group(1) and m.group(2) else len(data) - 1
            last = min(last, len(data) - 1)
            # A server that answers less than asked, or a range other than asked.
            if "range_most" in route:
                last = min(last, first + route["range_most"] - 1)
            shift = route.get("range_shift", 0)
            first, last = first + shift, min(last + shift, len(data) - 1)
            if first > last:
                status, data = 416, b""
                headers["Content-Range"] = f"bytes */{len(data)}"
            else:
                headers["Content-Range"] = f"bytes {first}-{last}/{len(data)}"
                status, data = 206, data[first:last + 1]
        self.send_response(status)
        for k, v in headers.items():
            self.send_header(k, v)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        sent = 0
        if self.command != "HEAD":
            try:
                if "cut_after" in route:
                    data = data[:route["cut_after"]]
                    self.close_connection = True
                if "rate" in route:
                    self.paced(data, route["rate"], route.get("slow_after", len(data)), route.get("slow_rate"))
                elif "stall" in route:
                    head = route.get("stall_after", 0)
                    self.wfile.write(data[:head])
                    self.wfile.flush()
                    time.sleep(route["stall"])
                    self.wfile.write(data[head:])
                else:
                    self.wfile.write(data)
                sent = len(data)
            except (BrokenPipeError, ConnectionResetError):
                pass
        with lock, open(log_file + ".sent", "a") as f:
            f.write(json.dumps({"path": self.path, "status": status, "sent": sent}) + "\n")

    def paced(self, data, rate, slow_after, slow_rate):
        # Each block leaves when the pace allows: `due` is when the bytes
        # sent so far should have been done.
        start, due, block = time.monotonic(), 0.0, 64 * 1024
        for at in range(0, len(data), block):
            piece = data[at:at + block]
            self.wfile.write(piece)
            due += len(piece) / (slow_rate if slow_rate and at >= slow_after else rate)
            ahead = start + due - time.monotonic()
            if ahead > 0:
                time.sleep(ahead)

    do_GET = do_POST = do_HEAD = answer


server = ThreadingHTTPServer(listen, Handler)
server.daemon_threads = True
if tls:
    import ssl
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(*tls)
    server.socket = context.wrap_socket(server.socket, server_side=True)
tmp = port_file + ".tmp"
open(tmp, "w").write(str(server.server_address[1]))
os.rename(tmp, port_file)
server.serve_forever()
