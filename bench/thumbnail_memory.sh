#!/usr/bin/env bash
# Peak resident memory of the native program while paging through 190 pages
# of results (1,140 distinct thumbnails), offline: a stand-in curl answers
# every search with 1,100 videos and every thumbnail with one 320x180 JPEG.
# usage: bench/thumbnail_memory.sh [PROGRAM]   (default build/native/mirabel)
set -euo pipefail
program=$(realpath "${1:-build/native/mirabel}")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/bin" "$work/run"
python3 - "$work/search.json" <<'PY'
import json, sys
entries = [{"videoRenderer": {"videoId": "v%05d" % i, "title": {"runs": [{"text": "Video %d" % i}]},
                              "lengthText": {"simpleText": "1:00"}}} for i in range(1100)]
json.dump({"contents": entries}, open(sys.argv[1], "w"))
PY
ffmpeg -loglevel error -f lavfi -i testsrc=size=320x180 -frames:v 1 "$work/thumb.jpg"
cat > "$work/bin/curl" <<SH
#!/bin/sh
for a in "\$@"; do last="\$a"; done
case "\$last" in
  */vi/*) cat "$work/thumb.jpg" ;;
  *youtubei*) cat "$work/search.json" ;;
  *) exit 7 ;;
esac
SH
printf '#!/bin/sh\nexit 0\n' > "$work/bin/killall"
chmod +x "$work/bin/"*
cd "$work/run"
(for _ in $(seq 1 190); do printf '.\n'; sleep 0.15; done; sleep 1; printf 'm\n') |
  PATH="$work/bin:$PATH" TRIMUI_SIMULATOR=1 "$program" > "$work/log.txt" 2>&1 &
sleep 1
pid=$(pgrep -n -f "^$program\$")
peak=0
while kill -0 "$pid" 2>/dev/null; do
  v=$(awk '/VmHWM/ {print $2}' "/proc/$pid/status" 2>/dev/null || true)
  [ -n "$v" ] && peak=$v
  sleep 0.5
done
echo "peak resident memory: $((peak / 1024)) MB; thumbnail files kept: $(ls cache | grep -c '\.jpg$')"
