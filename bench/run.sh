#!/usr/bin/env bash
# Figures for Cuevox on the test desktop (Xvfb+openbox, PulseAudio's null
# sink, speech-dispatcher), printed as one table; nothing passes or fails.
#
#   bash bench/run.sh [playback|demo|hd|uhd|onset|stall|described|narration|all] [RUNS]     (all, 5; described, 3)
#
# playback  CPU seconds and peak RSS to play a movie to its end: Cuevox
#           against mpv and gst-launch-1.0 playbin on the same file; the demo
#           movie, then a 30 s 1920x1080 H.264/AAC MP4 (demo: the first only; hd: the second only);
#           uhd: a 10 s 3840x2160 60 fps H.264 film, for smoothness. Cuevox's
#           frames shown, dropped late and replaced before shown go to the log.
# onset     when each cue is heard against the video's own beeps: nine cues
#           over a 90 s film with the speech service warm, and the first cue
#           when Cuevox has to start the service itself (cold); each cue the
#           one word "eight", whose first sound is its onset.
# stall     the longest time the GUI thread is held up around the first cue,
#           with no cue, a warm and a cold service (bench_stall).
# described described viewing: cue onsets after a move back to the start
#           (Ctrl+Home), against the beeps heard after it; how far the
#           video's sound (hum.wav's 80 Hz) is ducked under a description and
#           how soon it is back after the speech; with extended
#           description, how far from the cue's end time the video stops and
#           how soon after the speech it goes on (bench_desktop duck,
#           extended).
# narration a DAPT script's recorded narration and mixing instructions: when
#           each of nine recordings (a 1 kHz tone) is heard against the
#           beeps of a 90 s film, as the onsets of speech are read; and
#           where each written ramp of the programme's level (0.5 s, to a
#           quarter and back, over a steady 1 kHz tone under the beeps) is
#           heard crossing half-way, against its written middle
#           (bench_desktop level).
#
# BENCH_KEEP=FOLDER keeps the recordings of the onset and described runs there.
# BENCH_LOAD=cpu runs the onset runs with both cores loaded (stress-ng --cpu 2).
# CUEVOX_BIN=PROGRAM measures that executable instead of the build's.
#
# Each comparison alternates its commands within one run of this script;
# medians over RUNS. Installs what it needs, builds in CUEVOX_BUILD (default
# build/, RelWithDebInfo) with one job, and starts its own services.
set -euo pipefail
# shellcheck source=bench/lib.sh
source "$(dirname "$0")/lib.sh"

what=${1:-all}
runs=${2:-$([ "$what" = described ] && echo 3 || echo 5)}
case "$what" in
    playback|demo|hd|uhd|onset|stall|described|narration|all) ;;
    *) echo "usage: $0 [playback|demo|hd|uhd|onset|stall|described|narration|all] [RUNS]" >&2; exit 2 ;;
esac
stall_bin=${BENCH_STALL_BIN:-$bench_build/bench/bench_stall}

bench_install
targets=(cuevox demo bench_desktop)
if [ "$what" = stall ] || [ "$what" = all ]; then
    [ -n "${BENCH_STALL_BIN:-}" ] || targets+=(bench_stall)
fi
if [ "$what" = described ] || [ "$what" = all ]; then
    targets+=(fixtures)
fi
bench_make "${targets[@]}"
bench_services_start
work=$bench_state/work
mkdir -p "$work"
movie=$bench_build/movie.wmv
hd_movie=$bench_build/bench/hd1080.mp4
uhd_movie=$bench_build/bench/uhd60.mp4
table=$work/table.txt
: >"$table"

say() { echo "$*" >&2; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {print (b > 0 ? a / b : "nan")}'; }

# --- Playback cost ------------------------------------------------------------

# A film made once per build folder with x264 and AAC in MP4.
make_movie() { # file seconds lavfi-picture x264-options...
    local file=$1 seconds=$2 picture=$3
    shift 3
    [ -e "$file" ] && return 0
    say "playback: making $file"
    ffmpeg -nostdin -loglevel error -y \
        -f lavfi -i "$picture" \
        -f lavfi -i "sine=frequency=330:sample_rate=48000:duration=$seconds,volume=0.15" \
        -c:v libx264 "$@" -profile:v high -pix_fmt yuv420p \
        -c:a aac -ac 2 -b:a 128k -movflags +faststart -f mp4 "$file.part"
    mv "$file.part" "$file"
}

# A real film's load at 1080p: a moving test picture under a fine moving
# grain, so the encoder spends a film's bit rate (6 Mbit/s) on it; 30 fps.
make_hd_movie() {
    make_movie "$hd_movie" 30 "testsrc2=size=1920x1080:rate=30:duration=30,noise=alls=8:allf=t" \
        -preset veryfast -b:v 6M -maxrate 8M -bufsize 12M
}

# 4K at 60 frames: ten seconds are enough to see frames dropped.
make_uhd_movie() {
    make_movie "$uhd_movie" 10 "testsrc2=size=3840x2160:rate=60:duration=10" -preset ultrafast -b:v 25M
}

# One player to the end of a movie (30 s unless given); prints "user sys
# peakKiB wall".
play_cuevox() { # movie [seconds]
    local dir=$work/cuevox
    rm -rf "$dir"
    install_cuevox "$dir" "$1" ""
    QT_LOGGING_RULES="cuevox.media.info=true" cuevox_start "$dir"
    sleep 0.5
    cuevox_play
    # Cuevox holds its last picture at the end, so it is closed a little after.
    sleep $(( ${2:-30} + 1 ))
    cuevox_close
    grep -h "at the end" "$dir/stderr.txt" >&2 || true
    cat "$dir/time.txt"
}

play_mpv() { # movie
    /usr/bin/time -f "%U %S %M %e" -o "$work/time.txt" \
        mpv --no-config --vo=x11 --ao=pulse "$1" </dev/null >/dev/null 2>&1
    cat "$work/time.txt"
}

play_gst() { # movie
    /usr/bin/time -f "%U %S %M %e" -o "$work/time.txt" \
        gst-launch-1.0 -q playbin "uri=file://$1" </dev/null >/dev/null 2>&1
    cat "$work/time.txt"
}

bench_playback() { # name movie description
    local name=$1 file=$2 description=$3 players=(cuevox mpv gst) run i player line
    local results=$work/playback-$name.txt
    local load_before
    load_before=$(cut -d' ' -f1 /proc/loadavg)
    : >"$results"
    for run in $(seq "$runs"); do
        # The order turns each run, so no player always goes first.
        for i in 0 1 2; do
            player=${players[$(( (run + i) % 3 ))]}
            line=$("play_$player" "$file" | tail -n 1)
            say "playback $name run $run $player: user sys peakKiB wall = $line (load $(cut -d' ' -f1 /proc/loadavg))"
            echo "$player $line" >>"$results"
        done
    done
    result_median() { awk -v p="$1" -v c="$2" '$1 == p {print $c}' "$results" | median; }
    local cpu rss mpv_cpu mpv_rss
    mpv_cpu=$(awk '$1 == "mpv" {print $2 + $3}' "$results" | median)
    mpv_rss=$(result_median mpv 4)
    {
        echo "Playback of $description to its end, medians of $runs runs (load $load_before before, $(cut -d' ' -f1 /proc/loadavg) after)"
        printf '  %-12s %8s %8s %8s %10s %8s %9s %9s\n' player "CPU s" "user s" "sys s" "RSS MiB" "wall s" "CPU/mpv" "RSS/mpv"
        for player in cuevox mpv gst; do
            cpu=$(awk -v p="$player" '$1 == p {print $2 + $3}' "$results" | median)
            rss=$(result_median "$player" 4)
            printf '  %-12s %8.2f %8.2f %8.2f %10.1f %8.1f %8.2fx %8.2fx\n' \
                "$([ "$player" = gst ] && echo gst-launch || echo "$player")" "$cpu" \
                "$(result_median "$player" 2)" "$(result_median "$player" 3)" "$(ratio "$rss" 1024)" "$(result_median "$player" 5)" \
                "$(ratio "$cpu" "$mpv_cpu")" "$(ratio "$rss" "$mpv_rss")"
        done
        echo "  Goal: Cuevox CPU at most mpv's (1.00x); RSS at most 1.10x mpv's (the demo), 1.00x (1080p)."
        echo
    } >>"$table"
}

bench_playback_demo() {
    bench_playback demo "$movie" "the demo movie (30 s, 480x376 WMV2/WMA2)"
}

bench_playback_all() {
    bench_playback_demo
    bench_playback_hd
}

bench_playback_uhd() {
    make_uhd_movie
    local run
    for run in $(seq "$runs"); do
        say "playback uhd run $run cuevox: user sys peakKiB wall = $(play_cuevox "$uhd_movie" 12 | tail -n 1)"
    done
}

bench_playback_hd() {
    make_hd_movie
    bench_playback hd "$hd_movie" "a 1080p movie (30 s, 1920x1080 30 fps H.264 6 Mbit/s, AAC, MP4)"
}

# --- Cue onset ----------------------------------------------------------------

# Plays a beep movie with its script, records the monitor, and prints
# cue_onsets' lines for the given cue times, then "lead" with what the
# program's last lead came from.
onset_run() { # name movie seconds first-beep cue-seconds...
    local name=$1 beeps=$2 length=$3 first=$4
    shift 4
    local dir=$work/$name dub="" cue
    rm -rf "$dir"
    for cue in "$@"; do
        dub+=$(printf '[00:%02d.%02d]eight' $(( cue / 60 )) $(( cue % 60 )))$'\n'
    done
    install_cuevox "$dir" "$beeps" "$dub"
    record_start "$dir/monitor.raw"
    QT_LOGGING_RULES="cuevox.speech.info=true;cuevox.cue.info=true" cuevox_start "$dir"
    sleep 0.8
    cuevox_play
    sleep "$(( length + 1 ))"
    cuevox_close
    record_stop
    cue_onsets "$dir/monitor.raw" "$first" "$@"
    echo "lead $(sed -n 's/.*-> lead \([0-9]* ms from .*\)/\1/p' "$dir/stderr.txt" | tail -n 1)," \
         "heard $(grep -c 'first sound heard' "$dir/stderr.txt" || true) cues"
    if [ -n "${BENCH_KEEP:-}" ]; then
        mkdir -p "$BENCH_KEEP"
        cp -r "$dir" "$BENCH_KEEP/onset-$name-$(date +%H%M%S)"
    fi
}

# Whether a run's cue moments can be trusted: they are counted from the first
# beep heard, so a run whose first beeps were not heard (seen with the machine
# loaded to 18) puts every cue seconds late. A run whose median cue is more
# than a second off is left out, and said so; one cue held up that long by
# the machine moves no median.
trusted_run() { # cue_onsets-output
    local middle
    middle=$(echo "$1" | awk '$1 == "cue" && $6 != "nan" {print $6}' | median)
    awk -v m="$middle" 'BEGIN {exit !(m == "nan" || (m > -1000 && m < 1000))}' && return 0
    say "  left out: its cues lie a median $middle ms off, so its first beeps were not heard"
    return 1
}

bench_onset() {
    local warm_cues cold_cues run out warm_beep cold_beep stress_pid=""
    # Nine cues over a film, ten seconds apart, each half a second after a
    # beep, so speech never covers a beep.
    warm_cues=$(seq 3 10 83)
    cold_cues="5 7 9"
    make_beep_movie "$work/warm.wmv" 90
    make_beep_movie "$work/cold.wmv" 12
    warm_beep=$(first_beep_s "$work/warm.wmv")
    cold_beep=$(first_beep_s "$work/cold.wmv")
    say "onset: first beep at $warm_beep s (warm movie), $cold_beep s (cold movie) of the player's time"
    if [ "${BENCH_LOAD:-}" = cpu ]; then
        stress-ng --cpu 2 --timeout 3600 >/dev/null 2>&1 &
        stress_pid=$!
        sleep 5
    fi
    for run in $(seq "$runs"); do
        speechd_start_warm
        # shellcheck disable=SC2086
        out=$(onset_run warm "$work/warm.wmv" 90 "$warm_beep" $warm_cues)
        say "onset run $run warm (load $(cut -d' ' -f1 /proc/loadavg)): $(echo "$out" | awk '$1 == "cue" {printf "%s ", $6}')"
        say "  $(echo "$out" | grep '^summary') $(echo "$out" | grep '^lead')"
        if trusted_run "$out"; then
            echo "$out" | awk '$1 == "cue" {print $6}' >>"$work/warm-errors.txt"
            echo "$out" | awk '$1 == "cue" && $2 == 3 {print $6}' >>"$work/warm-first.txt"
        fi

        # Cold: no service runs; the program's connection 2 s ahead of the
        # first cue starts one (libspeechd's autospawn).
        speechd_stop
        # shellcheck disable=SC2086
        out=$(onset_run cold "$work/cold.wmv" 12 "$cold_beep" $cold_cues)
        say "onset run $run cold (load $(cut -d' ' -f1 /proc/loadavg)): $(echo "$out" | awk '$1 == "cue" {printf "%s ", $6}')"
        say "  $(echo "$out" | grep '^summary') $(echo "$out" | grep '^lead')"
        if trusted_run "$out"; then
            echo "$out" | awk '$1 == "cue" && $2 == 5 {print $6}' >>"$work/cold-first.txt"
            echo "$out" | awk '$1 == "cue" && $2 != 5 {print $6}' >>"$work/cold-later.txt"
        fi
    done
    [ -z "$stress_pid" ] || kill "$stress_pid" 2>/dev/null || true
    speechd_start_warm
    stats() { # file: median min p90 max count (nan entries are cues not heard)
        local heard
        heard=$(grep -v nan "$1" | sort -g || true)
        printf '%8s %8s %8s %8s %6s %6s' \
            "$(echo "$heard" | grep . | median)" \
            "$(echo "$heard" | grep . | head -n 1)" \
            "$(echo "$heard" | grep . | awk '{v[NR] = $1} END {i = int(NR * 0.9 + 0.5); print v[i < 1 ? 1 : i]}')" \
            "$(echo "$heard" | grep . | tail -n 1)" \
            "$(echo "$heard" | grep -c .)" "$(grep -c nan "$1" || true)"
    }
    {
        echo "Cue onset: first audible sound of \"eight\" (about -45 dBFS) minus the cue's moment by the beeps' true starts, ms, $runs runs${stress_pid:+, stress-ng --cpu 2}"
        printf '  %-34s %8s %8s %8s %8s %6s %6s\n' "" median min p90 max heard missed
        printf '  %-34s %s\n' "warm service, 9 cues over 90 s" "$(stats "$work/warm-errors.txt")"
        printf '  %-34s %s\n' "warm: the film's first cue (0:03)" "$(stats "$work/warm-first.txt")"
        printf '  %-34s %s\n' "cold: first cue (at 0:05)" "$(stats "$work/cold-first.txt")"
        printf '  %-34s %s\n' "cold: the cues after it" "$(stats "$work/cold-later.txt")"
        echo "  Goals: warm median within +-10 ms, max <= 40 ms, first cue within +-20 ms;"
        echo "  both cores loaded: median within +-20 ms, none more than 80 ms late."
        echo
    } >>"$table"
}

# --- GUI stall ----------------------------------------------------------------

bench_stall() {
    local run mode line
    for run in $(seq "$runs"); do
        for mode in none warm cold; do
            if [ "$mode" = cold ]; then speechd_stop; else speechd_start_warm; fi
            line=$("$stall_bin" "$movie" "$([ "$mode" = none ] && echo none || echo cue)" 4 2>/dev/null | tail -n 1)
            say "stall run $run $mode: $line"
            echo "$mode $line" >>"$work/stall.txt"
        done
    done
    speechd_start_warm
    {
        echo "GUI thread stall: largest gap between firings of a 1 ms timer over 4 s of play, ms, $runs runs"
        printf '  %-30s %7s %7s %8s %11s %10s %8s %8s\n' "" "median" "max" "p99 gap" "connect ms" "spoken ms" "Play ms" "late ms"
        for mode in none warm cold; do
            printf '  %-30s %7s %7s %8s %11s %10s %8s %8s\n' \
                "$(case $mode in none) echo "no cue (playing only)";; warm) echo "cue at 0:01, warm service";;
                   cold) echo "cue at 0:01, cold service";; esac)" \
                "$(awk -v m=$mode '$1 == m {print $3}' "$work/stall.txt" | median)" \
                "$(awk -v m=$mode '$1 == m {print $3}' "$work/stall.txt" | sort -g | tail -n 1)" \
                "$(awk -v m=$mode '$1 == m {print $7}' "$work/stall.txt" | median)" \
                "$(awk -v m=$mode '$1 == m {print $11}' "$work/stall.txt" | median)" \
                "$(awk -v m=$mode '$1 == m {print $13}' "$work/stall.txt" | median)" \
                "$(awk -v m=$mode '$1 == m {print $15}' "$work/stall.txt" | median)" \
                "$(awk -v m=$mode '$1 == m {print $17}' "$work/stall.txt" | median)"
        done
        echo "  Goal: largest gap <= 30 ms. Gaps count from the moment the Play press returned; Play ms is"
        echo "  the press itself (the pipeline starting). connect/spoken: ms after Play; late: how far past"
        echo "  its time the movie was when the cue was handed to the voice; -1 = did not happen."
        echo
    } >>"$table"
}

# --- Described viewing ----------------------------------------------------------

hum_wav=$bench_build/tests/media/hum.wav

# A fresh folder with the executable and a copy of FILE; sets dir.
described_folder() { # name file
    dir=$work/$1
    rm -rf "$dir"
    mkdir -p "$dir"
    cp "$cuevox_bin" "$dir/cuevox"
    cp "$2" "$dir/"
}

# After a run: a program that did not end well is told on standard error,
# and with BENCH_KEEP set to a folder the run's folder (its recording
# monitor.raw, script and the program's standard error) is kept there.
described_done() { # name run
    grep -h "^Command" "$dir/time.txt" 2>/dev/null | sed "s/^/described run $2 $1: cuevox: /" >&2 || true
    if [ -n "${BENCH_KEEP:-}" ]; then
        mkdir -p "$BENCH_KEEP"
        rm -rf "${BENCH_KEEP:?}/$1-$2"
        cp -r "$dir" "$BENCH_KEEP/$1-$2"
        rm -f "$BENCH_KEEP/$1-$2/cuevox"
    fi
}

# "eight" on every odd second from 1 to 21, half a second after each beep;
# a word that starts with a vowel, so its first sound is its onset.
seek_cues=$(seq 1 2 21)

# Plays on from the start, Ctrl+Right a little after the first cue (about
# 1.7 s to 6.7 s, over the cues at 3 and 5 s), Ctrl+Home a little after the
# cue at 7 s; prints bench_desktop's cue lines for what is heard after
# Ctrl+Home.
seek_run() { # movie first-beep run
    local cue home
    described_folder seek "$1"
    {
        printf 'WEBVTT\n'
        for cue in $seek_cues; do
            printf '\n00:%02d.000 --> 00:%02d.500\neight\n' "$cue" "$cue"
        done
    } >"$dir/seek.vtt"
    record_start "$dir/monitor.raw"
    cuevox_start "$dir" 'seek\.wmv - Cuevox' "$dir/seek.wmv" "$dir/seek.vtt"
    if "$desktop_bin" wait-speech "$dir/monitor.raw" 1 15 >/dev/null; then
        sleep 0.6
        cuevox_key ctrl+Right
        if "$desktop_bin" wait-speech "$dir/monitor.raw" 2 15 >/dev/null; then
            sleep 0.6
            cuevox_key ctrl+Home
            home=$(recorded_ms "$dir/monitor.raw")
            sleep 22.5
        fi
    fi
    cuevox_close
    record_stop
    described_done seek "$3"
    if [ -z "${home:-}" ]; then
        echo "summary no move back: the cues before it were not heard"
        return 0
    fi
    # shellcheck disable=SC2086
    "$desktop_bin" cues-after "$dir/monitor.raw" "$home" "$2" $seek_cues
}

# The hum and the voice are recorded apart: the speech service plays into
# "speechleft", a sink that passes its sound to the null sink's left channel
# only, so that the right one holds the video's sound alone. (The voice's own
# pitch, near 100 Hz, cannot be told from the 80 Hz hum in 40 ms.)
speech_left_load() {
    pactl load-module module-remap-sink sink_name=speechleft master=nullsink channels=1 channel_map=mono \
        master_channel_map=front-left remix=no
}

# hum.wav with one long description at 2 s, ducked by the default.
duck_run() { # run
    described_folder duck "$hum_wav"
    printf 'WEBVTT\n\n00:02.000 --> 00:05.000\n%s\n' \
        "a description that goes on for some seconds over the sound of the video" >"$dir/hum.vtt"
    record_start_apart "$dir/monitor.raw"
    cuevox_start "$dir" 'hum\.wav - Cuevox' "$dir/hum.wav" "$dir/hum.vtt"
    sleep 8.5
    cuevox_close
    record_stop
    described_done duck "$1"
    "$desktop_bin" duck "$dir/monitor.raw"
}

# hum.wav with extended description and no ducking: a description from 1 s
# to 2 s far longer than that, then "eight" at 3 s.
extended_run() { # run
    described_folder extended "$hum_wav"
    printf 'WEBVTT\n\n00:01.000 --> 00:02.000\n%s\n\n00:03.000 --> 00:03.500\neight\n' \
        "this description is far too long for the two seconds it has before the next" >"$dir/hum.vtt"
    record_start_apart "$dir/monitor.raw"
    cuevox_start "$dir" 'hum\.wav - Cuevox' --extended-description --duck 0 "$dir/hum.wav" "$dir/hum.vtt"
    sleep 9
    cuevox_close
    record_stop
    described_done extended "$1"
    "$desktop_bin" extended "$dir/monitor.raw" 2
}

# A named figure of a "key value ..." line, or nan.
field() { # line key
    echo "$1" | awk -v k="$2" '{for (i = 1; i < NF; i++) if ($i == k) {print $(i + 1); exit}}' | grep . || echo nan
}

bench_described() {
    local run out beep left
    left=$(speech_left_load)
    make_beep_movie "$work/seek.wmv" 24
    beep=$(first_beep_s "$work/seek.wmv")
    say "described: first beep at $beep s of the player's time"
    : >"$work/seek-errors.txt"
    : >"$work/seek-summary.txt"
    : >"$work/duck.txt"
    : >"$work/extended.txt"
    for run in $(seq "$runs"); do
        speechd_start_warm
        out=$(seek_run "$work/seek.wmv" "$beep" "$run")
        say "described run $run seek: $(echo "$out" | awk '$1 == "cue" {printf "%s ", $6}')$(echo "$out" | tail -n 1)"
        echo "$out" | awk '$1 == "cue" {print $6}' >>"$work/seek-errors.txt"
        echo "$out" | tail -n 1 >>"$work/seek-summary.txt"

        PULSE_SINK=speechleft speechd_start_warm
        out=$(duck_run "$run" | tail -n 1)
        say "described run $run duck: $out"
        echo "$out" >>"$work/duck.txt"

        out=$(extended_run "$run" | tail -n 1)
        say "described run $run extended: $out"
        echo "$out" >>"$work/extended.txt"
    done
    speechd_start_warm
    pactl unload-module "$left"
    figures() { # file key: median, min, max and count of a named figure over the runs
        local values
        values=$(while read -r line; do field "$line" "$2"; done <"$1" | grep -v nan || true)
        stats_line "$values"
    }
    stats_line() { # values, one a line: median min max count
        printf '%8s %8s %8s %6s' \
            "$(echo "$1" | grep . | median | awk '{printf "%.1f", $1}')" \
            "$(echo "$1" | grep . | sort -g | head -n 1 | awk '{printf "%.1f", $1}')" \
            "$(echo "$1" | grep . | sort -g | tail -n 1 | awk '{printf "%.1f", $1}')" \
            "$(echo "$1" | grep -c .)"
    }
    local heard
    heard=$(grep -v nan "$work/seek-errors.txt" || true)
    {
        echo "Described viewing, $runs runs: median, min and max over them"
        printf '  %-50s %8s %8s %8s %6s\n' "" median min max count
        printf '  %-50s %s   of %d\n' "onset after Ctrl+Home, ms (cues 0:01-0:21)" \
            "$(stats_line "$heard")" "$(grep -c . "$work/seek-errors.txt")"
        printf '  %-50s %s\n' "cues heard before it (2 expected)" "$(figures "$work/seek-summary.txt" before)"
        printf '  %-50s %s\n' "ducking depth, dB (default 8)" "$(figures "$work/duck.txt" down)"
        printf '  %-50s %s\n' "ducked level (within 1 dB) after first sound, ms" "$(figures "$work/duck.txt" ducked)"
        printf '  %-50s %s\n' "full level (within 1 dB) after last sound, ms" "$(figures "$work/duck.txt" back)"
        printf '  %-50s %s\n' "extended: video stops - cue end's moment, ms" "$(figures "$work/extended.txt" stopped)"
        printf '  %-50s %s\n' "extended: video goes on - last sound, ms" "$(figures "$work/extended.txt" resumed)"
        echo "  Goals: onset median within +-15 ms, max <= 50 ms; ducked 8 +- 1 dB; back to full <= 500 ms after"
        echo "  the speech; the video stops within 50 ms of the cue's end and goes on <= 100 ms after the speech."
        echo "  Hum read in 37.5 ms windows stepped 10 ms (each at its middle); speech by its first difference."
        echo
    } >>"$table"
}

# --- Recorded narration and mixing instructions ------------------------------

# A DAPT document: its namespaces around these descriptions.
dapt_document() { # body
    printf '<tt xmlns="http://www.w3.org/ns/ttml" xmlns:tta="http://www.w3.org/ns/ttml#audio" xml:lang="en">\n'
    printf '<body>\n%s</body>\n</tt>\n' "$1"
}

# Plays a movie given on the command line with a script (and the files it
# names) beside it, recording the monitor, for so long.
narration_run() { # folder movie script seconds [file...]
    local dir=$1 name
    name=$(basename "$2")
    rm -rf "$dir"
    install_cuevox "$dir" "$2" ""
    cp "$2" "$dir/$name"
    cp "$3" "${@:5}" "$dir/"
    record_start "$dir/monitor.raw"
    cuevox_start "$dir" "${name//./\\.} - Cuevox" "$name" "$(basename "$3")"
    sleep "$(( $4 + 1 ))"
    cuevox_close
    record_stop
}

bench_narration() {
    local cues middles body="" second run out beep tone_beep
    cues=$(seq 3 10 83)
    make_beep_movie "$work/clips.wmv" 90
    make_beep_movie "$work/ramps.wmv" 90 1000
    beep=$(first_beep_s "$work/clips.wmv")
    tone_beep=$(first_beep_s "$work/ramps.wmv")
    ffmpeg -nostdin -loglevel error -y -f lavfi -i "sine=frequency=1000:sample_rate=48000:duration=0.4" \
        -c:a pcm_s16le "$work/clip.wav"
    for second in $cues; do
        body+="<div begin=\"${second}s\" end=\"$(( second + 1 ))s\"><p><audio src=\"clip.wav\"/>Clip.</p></div>"$'\n'
    done
    dapt_document "$body" >"$work/clips.ttml"
    # Down to a quarter over 0.5 s from 0:11.25 and back from 0:13.25, every
    # 20 s: their middles lie a second from the beeps. Not spoken.
    body=""
    middles=""
    for second in 11 31 51 71; do
        body+="<div begin=\"${second}.25s\" end=\"$(( second + 2 )).75s\" tta:speak=\"none\">"
        body+="<animate begin=\"0s\" end=\"0.5s\" tta:gain=\"1;0.25\" fill=\"freeze\"/>"
        body+="<animate begin=\"2s\" end=\"2.5s\" tta:gain=\"0.25;1\"/><p>Ramp.</p></div>"$'\n'
        middles+="$second.5 $(( second + 2 )).5 "
    done
    dapt_document "$body" >"$work/ramps.ttml"
    say "narration: first beep at $beep s (clip film), $tone_beep s (ramp film)"
    for run in $(seq "$runs"); do
        speechd_start_warm
        narration_run "$work/clips" "$work/clips.wmv" "$work/clips.ttml" 90 "$work/clip.wav"
        # shellcheck disable=SC2086
        out=$(cue_onsets "$work/clips/monitor.raw" "$beep" $cues)
        say "narration run $run clips (load $(cut -d' ' -f1 /proc/loadavg)): $(echo "$out" | awk '$1 == "cue" {printf "%s ", $6}')"
        say "  $(echo "$out" | grep '^summary')"
        trusted_run "$out" && echo "$out" | awk '$1 == "cue" {print $6}' >>"$work/clip-errors.txt"
        narration_run "$work/ramps" "$work/ramps.wmv" "$work/ramps.ttml" 80
        # shellcheck disable=SC2086
        out=$("$desktop_bin" level "$work/ramps/monitor.raw" "$tone_beep" 1000 $middles)
        say "narration run $run ramps: $(echo "$out" | awk '$1 == "ramp" {printf "%s ", $NF}')"
        [ -n "$(echo "$out" | grep -v '^ramp.* error [-0-9]')" ] && say "  $(echo "$out" | grep -v '^ramp.* error [-0-9]' | head -n 3)"
        if [ -n "${BENCH_KEEP:-}" ]; then
            mkdir -p "$BENCH_KEEP"
            cp -r "$work/clips" "$BENCH_KEEP/narration-clips-$run"
            cp -r "$work/ramps" "$BENCH_KEEP/narration-ramps-$run"
        fi
        echo "$out" | awk '$1 == "ramp" {print $NF}' >>"$work/ramp-errors.txt"
    done
    row() { # label file
        local heard
        heard=$(grep -v nan "$2" | sort -g || true)
        printf '  %-40s %8s %8s %8s %6s %6s\n' "$1" "$(echo "$heard" | grep . | median)" \
            "$(echo "$heard" | grep . | head -n 1)" "$(echo "$heard" | grep . | tail -n 1)" \
            "$(echo "$heard" | grep -c .)" "$(grep -c nan "$2" || true)"
    }
    {
        echo "Recorded narration and written ramps against the video's own beeps, ms, $runs runs"
        printf '  %-40s %8s %8s %8s %6s %6s\n' "" median min max heard missed
        row "recording's first audible sound - moment" "$work/clip-errors.txt"
        row "ramp heard half-way - written middle" "$work/ramp-errors.txt"
        echo "  Goals: a recording within +-10 ms of its moment; a ramp within +-20 ms of where it is written."
        echo
    } >>"$table"
}

say "bench: $(date -u +%Y-%m-%d), $(nproc) cores, $(awk '/MemTotal/ {printf "%.0f GiB", $2 / 1048576}' /proc/meminfo), load $(cut -d' ' -f1-3 /proc/loadavg)"
case "$what" in
    playback) bench_playback_all ;;
    demo) bench_playback_demo ;;
    hd) bench_playback_hd ;;
    uhd) bench_playback_uhd ;;
    onset) bench_onset ;;
    stall) bench_stall ;;
    described) bench_described ;;
    narration) bench_narration ;;
    all) bench_playback_all; bench_onset; bench_stall; bench_described; bench_narration ;;
esac
echo
echo "Cuevox benchmarks, $(date -u +%Y-%m-%d), $(nproc) cores, load at the end $(cut -d' ' -f1-3 /proc/loadavg)"
echo
cat "$table"
