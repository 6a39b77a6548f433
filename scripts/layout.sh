#!/usr/bin/env bash
# The sources' layout (.clang-format). `layout.sh check` says whether every
# C++ file already has it; `layout.sh apply` gives it to every file.
# The files are git's where the tree is a checkout with git at hand, and
# otherwise every C++ file under the source folders (a downloaded archive, a
# machine without git). clang-format never reads standard input.
set -euo pipefail
cd "$(dirname "$0")/.."
mode=${1:-check}

if command -v git >/dev/null 2>&1 && git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -t files < <(git ls-files 'src/*.cpp' 'src/*.hpp' 'tests/*.cpp' 'tests/*.hpp' \
    'bench/*.cpp' 'bench/*.hpp' 'fuzz/*.cpp')
else
  mapfile -t files < <(find src tests bench -type f \( -name '*.cpp' -o -name '*.hpp' \) | sort
    find fuzz -type f -name '*.cpp' | sort)
fi
if [ ${#files[@]} -eq 0 ]; then
  echo "layout: no source files found"
  echo "layout: 0 passed, 1 failed"
  exit 1
fi
if ! command -v clang-format >/dev/null 2>&1; then
  echo "layout: clang-format is missing (scripts/setup.sh installs it)"
  echo "layout: 0 passed, 1 failed"
  exit 1
fi

if [ "$mode" = apply ]; then
  clang-format -i "${files[@]}" </dev/null
  exit 0
fi
echo "layout: ${#files[@]} files"
if clang-format --dry-run --Werror "${files[@]}" </dev/null; then
  echo "layout: 1 passed, 0 failed"
else
  echo "layout: 0 passed, 1 failed"
  exit 1
fi
