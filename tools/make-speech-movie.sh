#!/usr/bin/env bash
# Makes a film whose sound has speech at known times, for the pause finder:
#   FOLDER/speech.mkv     30 s, a still 160x90 picture (H.264), Opus sound:
#                         espeak-ng phrases over a quiet bed of pink noise and
#                         a soft held chord, as a programme's dialogue over
#                         its music
#   FOLDER/speech.txt     where the speech is, one stretch a line in
#                         milliseconds: "start end"
#   FOLDER/nosound.mkv    the picture alone, without a sound track
# Each phrase's own silence is trimmed before it is placed, so the stretches
# are where the voice is heard.
set -euo pipefail
out=${1:?folder}
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
length=30
# start (ms) and phrase: no pause inside a phrase longer than a comma's.
phrases=(
    "1500|Where were you last night"
    "6200|I waited at the station until the last train had gone"
    "9800|Nowhere"
    "17000|You could have called me, you know"
    "24300|Then let us go home"
)
ff() { ffmpeg -nostdin -loglevel error -y "$@"; }
ff -f lavfi -i "anoisesrc=color=pink:amplitude=0.05:seed=7:sample_rate=16000:duration=$length" \
   -f lavfi -i "sine=frequency=220:sample_rate=16000:duration=$length,volume=0.03" \
   -f lavfi -i "sine=frequency=277:sample_rate=16000:duration=$length,volume=0.025" \
   -f lavfi -i "sine=frequency=330:sample_rate=16000:duration=$length,volume=0.025" \
   -filter_complex "amix=inputs=4:normalize=0" -ac 1 -c:a pcm_s16le "$work/bed.wav"
inputs=(-i "$work/bed.wav")
mix="[0]"
pre=""
: >"$work/truth"
n=1
for entry in "${phrases[@]}"; do
    start=${entry%%|*}
    espeak-ng -s 165 -w "$work/raw$n.wav" "${entry#*|}"
    sox "$work/raw$n.wav" -r 16000 "$work/p$n.wav" silence 1 0.005 0.5% reverse silence 1 0.005 0.5% reverse
    ms=$(soxi -D "$work/p$n.wav" | awk '{printf "%d", $1 * 1000 + 0.5}')
    echo "$start $((start + ms))" >>"$work/truth"
    inputs+=(-i "$work/p$n.wav")
    mix+="[d$n]"
    pre+="[$n]adelay=$start,apad[d$n];"
    n=$((n + 1))
done
ff "${inputs[@]}" -f lavfi -i "color=c=gray:size=160x90:rate=5:duration=$length" \
   -filter_complex "${pre}${mix}amix=inputs=$n:normalize=0:duration=first[a]" \
   -map "$n:v" -map "[a]" -c:v libx264 -preset veryfast -pix_fmt yuv420p -c:a libopus -b:a 48k \
   -t "$length" "$work/speech.mkv"
ff -i "$work/speech.mkv" -map 0:v -c copy "$out/nosound.mkv"
mv "$work/speech.mkv" "$out/speech.mkv"
mv "$work/truth" "$out/speech.txt"
