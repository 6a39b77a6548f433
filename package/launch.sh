#!/bin/sh
# Started by the handheld's launcher: run the program from its own folder,
# where it keeps settings.json, favorites.json and cache/.
#
# Updates install side by side in versions/<N>/ and point at themselves
# through two slots, current.a and current.b ("SEQ N end"): the complete
# version (its .complete marker and bin/mirabel present) of the slot with
# the higher SEQ runs, else the other slot's, else the bin/mirabel the
# owner unpacked. A torn slot lacks its "end" and is passed over. A version
# started for the first time is watched until its program reaches the main
# loop (it leaves .reached in its folder): it gets .failed, with the reason,
# and is passed over from then on, so the previous one runs, only when it
# crashed (a signal of its own: SIGSEGV, SIGABRT, SIGBUS, SIGILL, SIGFPE,
# SIGTRAP, SIGSYS), ended with a status other than 0, or did not reach the
# main loop within MIRABEL_START_BOUND seconds (300 unless set), when the
# watchdog ends it. A signal from outside (the handheld's launcher closing
# it, SIGTERM, SIGKILL, SIGHUP, SIGINT) marks nothing.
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
    folder=versions/$best
    [ -f "$folder/.reached" ] && exec "./$folder/bin/mirabel" "$@"
    bound=${MIRABEL_START_BOUND:-300}
    case "$bound" in '' | *[!0-9]*) bound=300 ;; esac
    rm -f "$folder/.hung"
    # The program keeps the launcher's standard input (a job started with &
    # would get /dev/null).
    command exec 3<&0 2> /dev/null || exec 3< /dev/null
    "./$folder/bin/mirabel" "$@" 0<&3 3<&- &
    pid=$!
    exec 3<&-
    outside=
    trap 'outside=1; kill -TERM "$pid" 2>/dev/null' HUP INT TERM
    (
        waited=0
        while [ "$waited" -lt "$bound" ]; do
            [ -f "$folder/.reached" ] && exit 0
            kill -0 "$pid" 2>/dev/null || exit 0
            sleep 1
            waited=$((waited + 1))
        done
        [ -f "$folder/.reached" ] && exit 0
        echo "it did not reach its main loop within $bound s" > "$folder/.hung"
        kill -TERM "$pid" 2>/dev/null
        sleep 5
        kill -KILL "$pid" 2>/dev/null
    ) < /dev/null > /dev/null 2>&1 &
    watchdog=$!
    wait "$pid"
    status=$?
    [ -n "$outside" ] && { wait "$pid"; status=$?; }
    kill "$watchdog" 2>/dev/null
    reason=
    if [ -f "$folder/.hung" ]; then
        reason=$(cat "$folder/.hung")
        rm -f "$folder/.hung"
    elif [ -z "$outside" ] && [ ! -f "$folder/.reached" ]; then
        case "$status" in
            0 | 129 | 130 | 137 | 143) ;;
            132 | 133 | 134 | 135 | 136 | 139 | 159) reason="it crashed (signal $((status - 128)))" ;;
            *) [ "$status" -lt 128 ] && reason="it ended with status $status before its main loop" ;;
        esac
    fi
    if [ -n "$reason" ]; then
        echo "$reason" > "$folder/.failed"
        sync
    fi
    exit "$status"
fi
exec ./bin/mirabel "$@"
