#!/usr/bin/env bash
# Builds the fuzzers with clang in build-fuzz/ (or $CUEVOX_FUZZ_BUILD) and
# runs them for the given number of seconds in all (default 60), a third
# each: fuzz_cue (the line format's reader), fuzz_scripts (the WebVTT and SRT
# readers, format detection and the script check), then fuzz_tracks (the
# Matroska and MP4 track list readers). Each runs in this one
# process (no -jobs: that would move the run into child processes). Exits
# non-zero on a finding; the input that caused it is left in
# build-fuzz/fuzz-artifacts/. Extra arguments go to libFuzzer, e.g.
# tools/fuzz.sh 600 -runs=10000000.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
shift || true
build=${CUEVOX_FUZZ_BUILD:-$root/build-fuzz}

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
      -DCUEVOX_FUZZ=ON -DCMAKE_COMPILE_WARNING_AS_ERROR=ON >/dev/null
cmake --build "$build" --target fuzz_cue fuzz_scripts fuzz_tracks -j1

# Each corpus grows in the build directory; the scripts under tests/data seed both.
artifacts=$build/fuzz-artifacts
mkdir -p "$artifacts"

# A small quarantine keeps freed memory hot: a third faster here, and inputs
# are small enough that a block used after its free is still caught.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:quarantine_size_mb=16}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$root/tools/lsan.supp:print_suppressions=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export QT_QPA_PLATFORM=offscreen

# fuzz NAME CORPUS DICTIONARY SECONDS MAXLEN [libFuzzer arguments]
fuzz() {
    local name=$1 corpus=$2 dict=$3 time=$4 length=$5
    shift 5
    mkdir -p "$corpus"
    "$build/tests/fuzz/$name" -max_total_time="$time" -max_len="$length" -timeout=10 \
        -print_final_stats=1 -dict="$dict" -artifact_prefix="$artifacts/" "$@" "$corpus"
}

# The scripts under tests/data seed the script readers; the heads of
# Matroska and MP4 films made here seed the track readers.
for corpus in fuzz-corpus fuzz-corpus-scripts; do
    mkdir -p "$build/$corpus"
    cp -n "$root"/tests/data/* "$build/$corpus"/
done
tracks=$build/fuzz-corpus-tracks
if [ ! -d "$tracks" ]; then
    mkdir -p "$tracks"
    for container in mkv mp4 mov; do
        ffmpeg -nostdin -loglevel error -f lavfi -i sine=d=1 -f lavfi -i "color=d=1:s=64x64" \
            -metadata:s:a:0 language=fra -metadata:s:a:0 title=Described -disposition:a:0 descriptions \
            -movflags +faststart -y "$tracks/seed.$container"
        head -c 16384 "$tracks/seed.$container" >"$tracks/head-$container"
        rm "$tracks/seed.$container"
    done
fi

# libFuzzer takes 0 seconds for no limit at all.
third=$(( seconds / 3 > 0 ? seconds / 3 : 1 ))
last=$(( seconds - 2 * third > 0 ? seconds - 2 * third : 1 ))
fuzz fuzz_cue "$build/fuzz-corpus" "$root/tests/fuzz/cue.dict" "$third" 4096 "$@"
fuzz fuzz_scripts "$build/fuzz-corpus-scripts" "$root/tests/fuzz/scripts.dict" "$third" 4096 "$@"
fuzz fuzz_tracks "$tracks" "$root/tests/fuzz/tracks.dict" "$last" 16384 "$@"
