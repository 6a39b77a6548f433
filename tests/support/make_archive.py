#!/usr/bin/env python3
"""Writes a ZIP archive for the updater tests.

usage: make_archive.py OUT ENTRIES_JSON
ENTRIES_JSON is a list of entries: {"name": ..., "text": ...} for a file,
{"name": ..., "random": N} for N incompressible bytes, {"name": ..., "zeros": N}
for N zero bytes, {"name": "dir/"} for a folder. "declare": N on a file entry
patches its headers to declare N bytes with a zero CRC. A name may hold the two characters "\\0" to stand for a NUL byte,
which is patched into the archive afterwards (zipfile refuses NUL names)."""
import json, os, struct, sys, warnings, zipfile

warnings.simplefilter("ignore")  # duplicate names are asked for on purpose

out, entries = sys.argv[1], json.loads(sys.argv[2])
patches = []
declared = []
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
        elif "zeros" in e:
            z.writestr(name, bytes(e["zeros"]))
        else:
            z.writestr(name, e.get("text", ""))
        if "declare" in e:
            declared.append((name.encode(), e["declare"]))
data = open(out, "rb").read()
data = bytearray(data)
for name, size in declared:
    for sig, name_at, crc_at, size_at in ((b"PK\x03\x04", 30, 14, 22), (b"PK\x01\x02", 46, 16, 24)):
        i = data.find(sig)
        while i >= 0:
            if data[i + name_at:i + name_at + len(name)] == name:
                data[i + crc_at:i + crc_at + 4] = struct.pack("<I", 0)
                data[i + size_at:i + size_at + 4] = struct.pack("<I", size)
            i = data.find(sig, i + 4)
data = bytes(data)
for old, new in patches:
    data = data.replace(old, new)
open(out, "wb").write(data)
