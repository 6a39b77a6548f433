#!/usr/bin/env bash
# Background audio of a live stream for a long while, sped up: the tests'
# server lets out a live stream's 2 s segments (60 s of them, coming round
# again without end) every 0.1 s, and the sound's stand-in takes whatever
# comes as fast as it comes, so an hour of the stream passes in a little over
# three minutes. The program's memory must stay flat and nothing may be left
# behind. Not part of `make test`.
# usage: scripts/soak_live.sh BUILD_DIR [SECONDS]
set -euo pipefail
build=$(cd "$1" && pwd)
seconds=${2:-200}
root=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d /tmp/mirabel-soak.XXXXXX)
servers=()
cleanup() {
  for pid in "${servers[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/hls" "$work/bin"
ffmpeg -loglevel error -y -f lavfi -i testsrc=d=60:s=320x180:r=25 -f lavfi -i sine=f=440:d=60 \
  -c:v libx264 -preset ultrafast -pix_fmt yuv420p -g 50 -keyint_min 50 -sc_threshold 0 -c:a aac \
  -f hls -hls_time 2 -hls_playlist_type vod -master_pl_name master.m3u8 \
  -var_stream_map "v:0,agroup:aud a:0,agroup:aud" -hls_segment_filename "$work/hls/s_%v_%d.ts" "$work/hls/p_%v.m3u8"
count=$(ls "$work/hls" | grep -c '^s_0_')
printf '#!/bin/sh\nexec cat >/dev/null\n' > "$work/bin/aplay"
chmod +x "$work/bin/aplay"

serve() {  # serve NAME ROUTES_JSON: starts a server; its base address in $base
  printf '%s' "$2" > "$work/$1.json"
  python3 "$root/tests/support/http_server.py" "$work/$1.port" "$work/$1.log" "$work/$1.json" \
    > "$work/$1.out" 2>&1 &
  servers+=($!)
  for _ in $(seq 1 200); do [ -s "$work/$1.port" ] && break; sleep 0.05; done
  base="http://127.0.0.1:$(cat "$work/$1.port")"
}
live() { printf '{"hls_live":{"playlist":"%s","initial":12,"window":20,"every":0.1,"loop":true}}' "$work/hls/$1"; }
serve media "{\"/hls/master.m3u8\":{\"file\":\"$work/hls/master.m3u8\"},\"/hls/p_0.m3u8\":$(live p_0.m3u8),\"/hls/p_1.m3u8\":$(live p_1.m3u8),\"/hls/\":{\"dir\":\"$work/hls\",\"loop_count\":$count}}"
media=$base
answer="{\\\"playabilityStatus\\\":{\\\"status\\\":\\\"OK\\\"},\\\"videoDetails\\\":{\\\"videoId\\\":\\\"soakLive\\\",\\\"isLive\\\":true},\\\"streamingData\\\":{\\\"hlsManifestUrl\\\":\\\"$media/hls/master.m3u8\\\"}}"
serve api "{\"/yt/youtubei/v1/player\":{\"body\":\"$answer\"}}"
api=$base

left_before=$(ls /tmp | grep -c '^mirabel-' || true)
echo "soak: ${seconds}s of background audio of a live stream (segments every 0.1 s)"
unshare --pid --fork --mount-proc env -u DISPLAY PATH="$work/bin:$PATH" TRIMUI_SIMULATOR=1 \
  SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy \
  "$build/mirabel_play_driver" "$api/yt" soakLive LIVE 143 soak "$seconds" > "$work/driver.log" 2>&1 || true
left_after=$(ls /tmp | grep -c '^mirabel-' || true)

segments=$(grep -c '"path": "/hls/s_1_' "$work/media.log" || true)
python3 - "$work/driver.log" "$segments" "$seconds" "$left_before" "$left_after" <<'PY'
import re, sys
log, segments, seconds, before, after = open(sys.argv[1], errors="replace").read(), int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5])
rss = [(int(a), int(k)) for k, a in re.findall(r"SOAK RSS (\d+) AT (\d+)", log)]
ok = True
def check(name, good, why):
    global ok
    print(f"soak: {name}: {'ok' if good else 'FAILED: ' + why}")
    ok &= good
check("played", "RESULT Minimize" in log and "SOAK DONE" in log and "SOAK ENDED" not in log,
      "the sound did not go on to the end: " + " | ".join(l for l in log.splitlines() if "SOAK" in l or "RESULT" in l)[-400:])
print(f"soak: stream covered: {segments * 2} s of sound in {seconds} s ({segments} segments)")
check("covered", segments * 2 >= 10 * seconds, "less than ten times real time came through")
if len(rss) >= 4:
    settled = rss[len(rss) // 4:]
    low, high = min(k for _, k in settled), max(k for _, k in settled)
    print(f"soak: resident memory after the first quarter: {low}-{high} kB (at start {rss[0][1]} kB)")
    check("memory flat", high - low <= 2048, f"grew by {high - low} kB")
else:
    check("memory flat", False, "too few samples")
check("nothing left", after <= before, f"{after - before} program folders left in /tmp")
sys.exit(0 if ok else 1)
PY
