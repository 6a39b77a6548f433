#!/bin/sh
# Started by the handheld's launcher: run the program from its own folder,
# where it keeps settings.json, favorites.json and cache/.
#
# Updates install side by side in versions/<N>/ and point at themselves
# through two slots, current.a and current.b ("SEQ N end"): the complete
# version (its .complete marker and bin/mirabel present) of the slot with
# the higher SEQ runs, else the other slot's, else the bin/mirabel the
# owner unpacked. A torn slot lacks its "end" and is passed over. A version
# started for the first time is watched: if it ends abnormally before its
# program ever reached the main loop (it leaves .reached in its folder), it
# gets .failed and is passed over from then on, so the previous one runs.
# This file never changes with an update.
cd "$(dirname "$0")" || exit 1
best=
best_seq=-1
for slot in current.a current.b; do
    [ -f "$slot" ] || continue
    read -r seq version end < "$slot" || continue
    [ "$end" = end ] || continue
    case "$seq$version" in '' | *[!0-9]*) continue ;; esac
    [ -f "versions/$version/.complete" ] && [ -f "versions/$version/bin/mirabel" ] || continue
    [ -f "versions/$version/.failed" ] && continue
    if [ "$seq" -gt "$best_seq" ]; then
        best=$version
        best_seq=$seq
    fi
done
if [ -n "$best" ]; then
    MIRABEL_VERSION=$best
    export MIRABEL_VERSION
    [ -f "versions/$best/.reached" ] && exec "./versions/$best/bin/mirabel" "$@"
    "./versions/$best/bin/mirabel" "$@"
    status=$?
    if [ "$status" -ne 0 ] && [ ! -f "versions/$best/.reached" ]; then
        : > "versions/$best/.failed"
        sync
    fi
    exit "$status"
fi
exec ./bin/mirabel "$@"
