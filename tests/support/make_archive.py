#!/usr/bin/env python3
"""Writes a ZIP archive for the updater tests.

usage: make_archive.py OUT ENTRIES_JSON
ENTRIES_JSON is a list of entries: {"name": ..., "text": ...} for a file,
{"name": ..., "random": N} for N incompressible bytes, {"name": "dir/"} for a
folder. A name may hold the two characters "\\0" to stand for a NUL byte,
which is patched into the archive afterwards (zipfile refuses NUL names)."""
import json, os, sys, zipfile

out, entries = sys.argv[1], json.loads(sys.argv[2])
patches = []
with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as z:
    for e in entries:
        name = e["name"]
        if "\\0" in name:
            stand_in = name.replace("\\0", "#")
            patches.append((stand_in.encode(), name.replace("\\0", "\0").encode()))
            name = stand_in
        if name.endswith("/"):
            z.writestr(zipfile.ZipInfo(name), b"")
        elif "random" in e:
            z.writestr(name, os.urandom(e["random"]))
        else:
            z.writestr(name, e.get("text", ""))
data = open(out, "rb").read()
for old, new in patches:
    data = data.replace(old, new)
open(out, "wb").write(data)
