#!/usr/bin/env python3
"""Fails when a module under src/ includes a module above it.

The modules form a stack; each may include itself and the layers below it,
never a module of its own layer or one above. Usage: check_layers.py SRC_DIR
"""
import pathlib
import re
import sys

LAYERS = [
    ["base"],
    ["core"],
    ["storage", "input", "network"],
    ["framebuffer"],
    ["graphics"],
    ["youtube"],
    ["updater", "player"],
    ["download", "remote"],
    ["ui"],
    ["main"],
]
LEVEL = {m: i for i, layer in enumerate(LAYERS) for m in layer}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([a-z_]+)/[^"]+"', re.M)


def violations(src: pathlib.Path):
    for path in sorted(src.rglob("*")):
        if path.suffix not in (".hpp", ".cpp", ".h", ".c") or not path.is_file():
            continue
        module = path.relative_to(src).parts[0]
        if module not in LEVEL:
            yield f"{path}: module '{module}' has no place in the layer table"
            continue
        for target in INCLUDE.findall(path.read_text(encoding="utf-8")):
            if target == module or target not in LEVEL:
                continue
            if LEVEL[target] >= LEVEL[module]:
                yield f"{path}: {module} includes {target}, which is not below it"


def main() -> int:
    src = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else "src")
    found = list(violations(src))
    for line in found:
        print(line)
    print(f"layers: {len(found)} upward includes")
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
