#!/bin/sh
# Started by the handheld's launcher: run the program from its own folder,
# where it keeps settings.json, favorites.json and cache/.
cd "$(dirname "$0")" || exit 1
exec ./bin/mirabel "$@"
