#!/bin/sh
# Started by the handheld's launcher: run the program from its own folder,
# where it keeps settings.json, favorites.json and cache/.
#
# Updates install side by side in versions/<N>/ and point at themselves
# through two slots, current.a and current.b ("SEQ N end"): the complete
# version (its .complete marker and bin/mirabel present) of the slot with
# the higher SEQ runs, else the other slot's, else the bin/mirabel the
# owner unpacked. A torn slot lacks its "end" and is passed over. This file
# never changes with an update.
cd "$(dirname "$0")" || exit 1
best=
best_seq=-1
for slot in current.a current.b; do
    [ -f "$slot" ] || continue
    read -r seq version end < "$slot" || continue
    [ "$end" = end ] || continue
    case "$seq$version" in '' | *[!0-9]*) continue ;; esac
    [ -f "versions/$version/.complete" ] && [ -f "versions/$version/bin/mirabel" ] || continue
    if [ "$seq" -gt "$best_seq" ]; then
        best=$version
        best_seq=$seq
    fi
done
if [ -n "$best" ]; then
    MIRABEL_VERSION=$best
    export MIRABEL_VERSION
    exec "./versions/$best/bin/mirabel" "$@"
fi
exec ./bin/mirabel "$@"
