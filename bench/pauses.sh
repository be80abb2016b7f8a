#!/usr/bin/env bash
# How long the pause finder takes over a 2-hour film's sound, in the
# background as the window runs it (bench_pauses), with the GUI thread's
# longest wait meanwhile. Needs no display or sound server.
#
#   bash bench/pauses.sh [RUNS]          (3)
#
# The films are made once per build folder, in bench/: tools/make-speech-movie.sh's
# 30 s of dialogue over music, repeated for two hours by stream copy, with
# its still picture: Opus in Matroska, and the same sound as AAC in MP4.
set -euo pipefail
# shellcheck source=bench/lib.sh
source "$(dirname "$0")/lib.sh"

runs=${1:-3}
bench_install time
bench_make bench_pauses
films=$bench_build/bench
opus=$films/speech-2h.mkv
aac=$films/speech-2h.mp4
if [ ! -e "$opus" ] || [ ! -e "$aac" ]; then
    echo "pauses: making the 2-hour films in $films" >&2
    clip=$(mktemp -d)
    trap 'rm -rf "$clip"' EXIT
    "$bench_root/tools/make-speech-movie.sh" "$clip"
    ffmpeg -nostdin -loglevel error -y -i "$clip/speech.mkv" -c:v copy -c:a aac -b:a 128k "$clip/speech.mp4"
    ffmpeg -nostdin -loglevel error -y -stream_loop 239 -i "$clip/speech.mkv" -c copy "$opus.part.mkv"
    ffmpeg -nostdin -loglevel error -y -stream_loop 239 -i "$clip/speech.mp4" -c copy "$aac.part.mp4"
    mv "$opus.part.mkv" "$opus"
    mv "$aac.part.mp4" "$aac"
fi
echo "Pause finder, $(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)"
for run in $(seq "$runs"); do
    "$bench_build/bench/bench_pauses" "$opus" "$aac" | if [ "$run" = 1 ]; then cat; else tail -n +2; fi
done
echo "Load at the end $(cut -d' ' -f1-3 /proc/loadavg)"
echo "Goal: a 2-hour film's sound mapped in under 2 minutes on 2 cores."
