#!/usr/bin/env bash
# Runs every fuzz target of BUILD_DIR for SECONDS seconds each, seeding its
# corpus from the project's fixtures and ../shared/fixtures when present.
# usage: scripts/fuzz.sh BUILD_DIR SECONDS
set -uo pipefail
build=$1
seconds=$2
root=$(cd "$(dirname "$0")/.." && pwd)
recorded="$root/../shared/fixtures/innertube"
seed() {  # seed TARGET FILES...
  local corpus="$build/corpus/$1"
  shift
  mkdir -p "$corpus"
  for f in "$@"; do [ -f "$f" ] && cp -n "$f" "$corpus/" 2>/dev/null; done
  true
}
seed records_fuzz "$root"/tests/youtube/fixtures/*.json
printf '{"region":"US"}' > "$build/seed_settings.json"
seed records_fuzz "$build/seed_settings.json"
printf '[{"id":"a","title":"t","author":"x","position":45,"total":90},["b","t","x",0,0]]' > "$build/seed_history.json"
seed records_fuzz "$build/seed_history.json"
printf '[{"query":"cats"},["dogs"]]' > "$build/seed_searches.json"
seed records_fuzz "$build/seed_searches.json"
printf 'ID del canal,URL del canal,T\xc3\xadtulo del canal\nUCsXVk37bltHxD1rDPwtNM8Q,http://www.youtube.com/channel/UCsXVk37bltHxD1rDPwtNM8Q,K\n' > "$build/seed_import.csv"
seed records_fuzz "$build/seed_import.csv"
seed search_answer_fuzz "$root"/tests/youtube/fixtures/*.json "$recorded"/search_*.json "$recorded"/browse_*.json \
  "$recorded"/next_*.json "$recorded"/suggest_*.json
seed feed_answer_fuzz "$recorded"/feed_*
seed player_answer_fuzz "$root"/tests/player/fixtures/*.json "$recorded"/player_*.json
printf '{"format":1,"serial":7,"date":"2027-01-02","order":["IOS"],"clients":[{"name":"IOS","version":"19.28.1","id":5,"endpoint":"/youtubei/v1/player?prettyPrint=false","context":{"hl":"en"},"headers":["User-Agent: x"],"body":{"contentCheckOk":true},"gives":["adaptive","muxed"]}],"search":{"name":"MWEB","version":"2.1","id":2},"web":{"name":"WEB","version":"2.2","id":1}}' > "$build/seed_profile.json"
seed service_profile_fuzz "$build/seed_profile.json"
printf '{"events":[{"tStartMs":0,"dDurationMs":2000,"segs":[{"utf8":"Hello\\nworld"}]}]}' > "$build/seed_captions.json"
printf '{"events":[{"tStartMs":0,"dDurationMs":2000,"segs":[{"utf8":"one"},{"utf8":" two","tOffsetMs":500}]}]}' \
  > "$build/seed_captions_asr.json"
printf '0:00 Intro\n1:05 - Middle\n1:02:03 End\n' > "$build/seed_chapters.txt"
printf 'Intro 00:00\nMood Disorders: 1:15\nEnd (1:02:03)\n' > "$build/seed_chapters_after.txt"
seed captions_fuzz "$build/seed_captions.json" "$build/seed_captions_asr.json" "$build/seed_chapters.txt" "$build/seed_chapters_after.txt" \
  "$recorded"/next_web_chapters_*.json
printf 'GET /video HTTP/1.1\r\nRange: bytes=100-\r\n\r\n' > "$build/seed_head.txt"
seed http_head_fuzz "$build/seed_head.txt"
printf 'mirabel/bin/mirabel' > "$build/seed_entry.txt"
seed entry_name_fuzz "$build/seed_entry.txt"
seed font_fuzz "$root/assets/regular.ttf"
printf '#EXTM3U\n#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID="a",NAME="x",DEFAULT=YES,URI="a/i.m3u8"\n#EXT-X-STREAM-INF:BANDWIDTH=1,RESOLUTION=640x360,CODECS="avc1.4D401E,mp4a.40.2",AUDIO="a"\nv/i.m3u8\n' > "$build/seed_master.m3u8"
printf '#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXT-X-MEDIA-SEQUENCE:9\n#EXTINF:2.0,\ns9.ts\n#EXT-X-DISCONTINUITY\n#EXTINF:1.5,\n../s10.ts\n#EXT-X-ENDLIST\n' > "$build/seed_media.m3u8"
printf '#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1280000.0,RESOLUTION=640x360\nv/i.m3u8\n' > "$build/seed_master_decimal.m3u8"
printf '#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXT-X-MEDIA-SEQUENCE:9\n#EXTINF:2.0,\ns9.ts\n#EXTINF:2.0,\n' > "$build/seed_media_unfinished.m3u8"
seed hls_fuzz "$build/seed_master.m3u8" "$build/seed_media.m3u8" "$build/seed_master_decimal.m3u8" \
  "$build/seed_media_unfinished.m3u8"
seed watch_details_fuzz "$recorded"/next_*.json "$recorded"/player_web_*.json "$recorded"/player_visionos_cV5TjZCJkuA.json

status=0
for target in "$build"/*_fuzz; do
  name=$(basename "$target")
  mkdir -p "$build/corpus/$name" "$build/crashes/$name"
  echo "=== fuzz: $name for ${seconds}s"
  "$target" "$build/corpus/$name" -max_total_time="$seconds" -max_len=640000 -timeout=10 -rss_limit_mb=2048 \
    -artifact_prefix="$build/crashes/$name/" -print_final_stats=1 2>"$build/$name.log"
  rc=$?
  grep -E '^(stat::number_of_executed_units|stat::peak_rss_mb|#[0-9]+ +DONE)' "$build/$name.log" | tail -n 3
  if [ $rc -ne 0 ]; then
    echo "$name: FAILED (rc $rc), see $build/$name.log and $build/crashes/$name/"
    status=1
  fi
done
exit $status
