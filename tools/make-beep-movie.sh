#!/usr/bin/env bash
# Makes a beep movie: a test picture (320x240 WMV2) with a silent WMA2 sound
# track but for a 50 ms 3 kHz beep at 0.5 s, 2.5 s, 4.5 s ...: marks of the
# video's own time on a recording. The slider's start position plays it at
# 1/8 of its level; 0.8 keeps it well above the detection threshold there.
# The tests' beeps.wmv (tools/make-fixtures.sh) and the benchmarks' longer
# ones are all made here. TONE_HZ adds a steady tone at 1/8 of full scale
# under the beeps, whose level a script's mixing instructions move.
#   tools/make-beep-movie.sh FILE SECONDS [TONE_HZ]
set -euo pipefail
file=${1:?file}
seconds=${2:?seconds}
tone=${3:+"+0.125*sin(2*PI*$3*t)"}
ffmpeg -nostdin -loglevel error -y \
    -f lavfi -i "testsrc=size=320x240:rate=25:duration=$seconds" \
    -f lavfi -i "aevalsrc='0.8*sin(2*PI*3000*t)*gte(t,0.5)*lt(mod(t-0.5,2),0.05)${tone:-}':s=44100:d=$seconds" \
    -c:v wmv2 -b:v 300k -c:a wmav2 -b:a 96k -f asf "$file.part"
mv "$file.part" "$file"
