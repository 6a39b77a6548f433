#!/usr/bin/env python3
"""Clients that misbehave towards the phone remote's server, as real ones
do; each scenario prints one line "NAME RESULT" for the test to read.

Usage: misbehaving_clients.py PORT COOKIE REQUEST_TOKEN PHASE
PHASE is "refusals" (requests refused for what they are), "slow" (slow
clients while another phone asks), "crowd" (a hundred connections of one
address while another phone asks) or "after" (a phone once they left); the test starts each phase once the server has closed the
last one's connections, which it does as their threads end. The server
listens on 127.0.0.1; clients come from other loopback addresses
(127.0.0.N) so that one address's connection bound does not stand in the
way of the next scenario.
"""
import http.client
import json
import socket
import sys

PORT = int(sys.argv[1])
COOKIE = sys.argv[2]
TOKEN = sys.argv[3]
PHASE = sys.argv[4]
HOST = f"127.0.0.1:{PORT}"


def connect(source):
    return http.client.HTTPConnection("127.0.0.1", PORT, timeout=30, source_address=(source, 0))


def status(source, method, path, headers, body=None):
    c = connect(source)
    try:
        c.request(method, path, body=body, headers=headers)
        r = c.getresponse()
        r.read()
        return r.status
    except (ConnectionError, http.client.HTTPException, OSError):
        return "closed"
    finally:
        c.close()


def pause_with(headers):
    return status("127.0.0.10", "POST", "/api/command", headers, json.dumps({"kind": "pause"}))


def good_state(source):
    return status(source, "GET", "/api/session", {"Cookie": COOKIE})


def raw_socket(source):
    s = socket.create_connection(("127.0.0.1", PORT), timeout=30, source_address=(source, 0))
    return s


def refusals():
    own = {"Origin": "http://" + HOST, "Cookie": COOKIE, "X-Mirabel-Token": TOKEN,
           "Content-Type": "application/json"}
    print("no_cookie", pause_with({k: v for k, v in own.items() if k != "Cookie"}))
    print("no_token", pause_with({k: v for k, v in own.items() if k != "X-Mirabel-Token"}))
    print("stolen_cookie_other_origin", pause_with({**own, "Origin": "http://evil.example"}))
    print("rebound_host", status("127.0.0.10", "GET", "/api/session", {"Cookie": COOKIE, "Host": "evil.example"}))
    print("good", pause_with(own))

    # A body far past the bound, announced: refused before it is sent.
    print("oversized_body", status("127.0.0.11", "POST", "/api/command", {**own, "Content-Length": str(1 << 20)},
                                   b"x" * 8192))
    # A body past the bound, chunked (no length to refuse it by).
    c = connect("127.0.0.11")
    try:
        c.putrequest("POST", "/api/command")
        for k, v in own.items():
            c.putheader(k, v)
        c.putheader("Transfer-Encoding", "chunked")
        c.endheaders()
        for _ in range(8):
            c.send(b"400\r\n" + b"y" * 1024 + b"\r\n")
        c.send(b"0\r\n\r\n")
        r = c.getresponse()
        print("oversized_chunked", r.status)
    except (ConnectionError, http.client.HTTPException, OSError):
        print("oversized_chunked closed")
    finally:
        c.close()
    # A head past the bound.
    print("oversized_head", status("127.0.0.12", "GET", "/api/session", {"Cookie": COOKIE, "X-Pad": "z" * 65536}))



def slow():
    # Slow clients: each sends half a head and waits. Others still get answers.
    waiting = []
    for _ in range(3):
        s = raw_socket("127.0.0.13")
        s.sendall(b"GET /api/session HTTP/1.1\r\nHost: " + HOST.encode() + b"\r\n")
        waiting.append(s)
    print("while_slow", good_state("127.0.0.14"))
    for s in waiting:
        s.close()


def crowd():
    # A hundred connections at once from one address, left silent: at most
    # its share is taken, the rest closed; another phone still gets answers.
    held = []
    for _ in range(100):
        try:
            held.append(raw_socket("127.0.0.15"))
        except OSError:
            break
    print("while_crowded", good_state("127.0.0.16"))
    for s in held:
        s.close()


def after():
    print("after", good_state("127.0.0.17"))


if __name__ == "__main__":
    {"refusals": refusals, "slow": slow, "crowd": crowd, "after": after}[PHASE]()
