#!/usr/bin/env bash
# Figures for cuevox --render, printed as one table; nothing passes or fails.
#
#   bash bench/render.sh [RUNS]        (3)
#
# A 10-minute 854x480 H.264/AAC film with 60 descriptions (one every 10 s)
# rendered into .mkv with its picture copied, against the ffmpeg pipeline a
# user would otherwise write for the same mix: espeak-ng WAVs of each cue,
# adelay + amix for the narration, sidechaincompress to duck the programme
# under it, amix, -c:v copy, Opus. Both alternate within one run; medians of
# wall time (ratio to real time) and peak RSS. Also 5- and 20-minute films,
# to show that the peak does not grow with the length.
#
# Uses CUEVOX_BUILD (default build/) and BENCH_DIR (default
# /tmp/cuevox-bench-render) for the generated films, kept between runs.
set -euo pipefail
runs=${1:-3}
root=$(cd "$(dirname "$0")/.." && pwd)
cuevox=${CUEVOX_BUILD:-$root/build}/cuevox
dir=${BENCH_DIR:-/tmp/cuevox-bench-render}
mkdir -p "$dir"
[ -x "$cuevox" ] || { echo "build cuevox first: $cuevox" >&2; exit 2; }

film() { # FILE SECONDS
    [ -s "$1" ] && return
    ffmpeg -nostdin -loglevel error -y -f lavfi -i "testsrc2=size=854x480:rate=25:duration=$2" \
        -f lavfi -i "sine=frequency=220:sample_rate=48000:duration=$2,aformat=channel_layouts=stereo" \
        -c:v libx264 -preset ultrafast -crf 30 -g 250 -pix_fmt yuv420p -c:a aac -b:a 128k "$1.part.mp4"
    mv "$1.part.mp4" "$1"
}

script() { # FILE SECONDS
    [ -s "$1" ] && return
    { echo WEBVTT; echo
      for ((t = 5; t < $2; t += 10)); do
          printf '%02d:%02d:%02d.000 --> %02d:%02d:%02d.000\n' $((t/3600)) $((t/60%60)) $((t%60)) \
              $(((t+4)/3600)) $(((t+4)/60%60)) $(((t+4)%60))
          echo "Cue $t: a woman crosses the square and stops by the fountain."
          echo
      done; } >"$1"
}

# The same mix with ffmpeg: one WAV per cue, then one filter graph.
ffmpeg_pipeline() { # FILM SCRIPT OUT
    local work=$dir/ffmpeg-wavs inputs=() chains="" labels="" n=0 start
    rm -rf "$work"; mkdir -p "$work"
    while IFS= read -r line; do
        if [[ $line =~ ^([0-9]+):([0-9]+):([0-9]+)\.([0-9]+)\ --\> ]]; then
            start=$(( (10#${BASH_REMATCH[1]} * 3600 + 10#${BASH_REMATCH[2]} * 60 + 10#${BASH_REMATCH[3]}) * 1000 ))
            IFS= read -r text
            n=$((n + 1))
            espeak-ng -w "$work/$n.wav" "$text"
            inputs+=(-i "$work/$n.wav")
            chains+="[$n:a]adelay=${start}|${start},aformat=sample_rates=48000:channel_layouts=stereo[v$n];"
            labels+="[v$n]"
        fi
    done <"$2"
    ffmpeg -nostdin -loglevel error -y -i "$1" "${inputs[@]}" -filter_complex \
        "${chains}${labels}amix=inputs=$n:normalize=0,asplit[side][voice];[0:a][side]sidechaincompress=threshold=0.01:ratio=8:attack=300:release=300[ducked];[ducked][voice]amix=inputs=2:normalize=0[mix]" \
        -map "[mix]" -map 0:v -map 0:a -c:v copy -c:a:0 libopus -b:a:0 128k -c:a:1 copy "$3"
}

measure() { # COMMAND... -> "seconds kilobytes"
    /usr/bin/time -o "$dir/time.txt" -f '%e %M' "$@" >/dev/null 2>&1
    tail -1 "$dir/time.txt"
}

median() { sort -n | awk '{a[NR]=$1} END {print (NR % 2 ? a[(NR+1)/2] : (a[NR/2] + a[NR/2+1]) / 2)}'; }

film "$dir/film600.mp4" 600
film "$dir/film300.mp4" 300
film "$dir/film1200.mp4" 1200
script "$dir/film600.vtt" 600
script "$dir/film300.vtt" 300
script "$dir/film1200.vtt" 1200

declare -A time rss
for ((run = 1; run <= runs; run++)); do
    read -r t m < <(measure "$cuevox" --render "$dir/out600.mkv" "$dir/film600.mp4" "$dir/film600.vtt")
    time[cuevox]+="$t "; rss[cuevox]+="$m "
    read -r t m < <(measure bash -c "$(declare -f ffmpeg_pipeline); dir=$dir; ffmpeg_pipeline $dir/film600.mp4 $dir/film600.vtt $dir/ffmpeg600.mkv")
    time[ffmpeg]+="$t "; rss[ffmpeg]+="$m "
    read -r t m < <(measure "$cuevox" --render "$dir/out300.mkv" "$dir/film300.mp4" "$dir/film300.vtt")
    time[cuevox300]+="$t "; rss[cuevox300]+="$m "
    read -r t m < <(measure "$cuevox" --render "$dir/out1200.mkv" "$dir/film1200.mp4" "$dir/film1200.vtt")
    time[cuevox1200]+="$t "; rss[cuevox1200]+="$m "
done

printf '%-34s %10s %12s %14s\n' "10-min 480p film, 60 descriptions" "wall s" "x real time" "peak RSS MB"
for what in cuevox ffmpeg cuevox300 cuevox1200; do
    t=$(tr ' ' '\n' <<<"${time[$what]}" | grep . | median)
    m=$(tr ' ' '\n' <<<"${rss[$what]}" | grep . | median)
    length=600; [ "$what" = cuevox300 ] && length=300; [ "$what" = cuevox1200 ] && length=1200
    label=$what; [ "$what" = cuevox ] && label="cuevox --render (.mkv)"
    [ "$what" = ffmpeg ] && label="espeak-ng + ffmpeg pipeline"
    [ "$what" = cuevox300 ] && label="cuevox --render, 5-min film"
    [ "$what" = cuevox1200 ] && label="cuevox --render, 20-min film"
    awk -v l="$label" -v t="$t" -v n="$length" -v m="$m" 'BEGIN { printf "%-34s %10.1f %12.1f %14.0f\n", l, t, n / t, m / 1024 }'
done
