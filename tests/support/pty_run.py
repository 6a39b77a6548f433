#!/usr/bin/env python3
"""Runs a command on a terminal of its own (standard input and output), types
TEXT on it followed by the terminal's end of input (Ctrl-D at the start of a
line), copies what the command prints to standard output until it ends, and
exits with the command's status.

usage: pty_run.py TEXT COMMAND [ARG]...
"""
import os
import pty
import sys

text = sys.argv[1].encode()
pid, fd = pty.fork()
if pid == 0:
    os.execvp(sys.argv[2], sys.argv[2:])
# The line discipline keeps what is typed until the command reads it: the
# line first, then the end of input.
os.write(fd, text + b"\x04")
out = bytearray()
while True:
    try:
        chunk = os.read(fd, 65536)
    except OSError:  # EIO: the command and every holder of the terminal ended
        break
    if not chunk:
        break
    out += chunk
_, status = os.waitpid(pid, 0)
sys.stdout.buffer.write(bytes(out))
sys.exit(os.waitstatus_to_exitcode(status))
