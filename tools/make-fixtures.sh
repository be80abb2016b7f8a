#!/usr/bin/env bash
# Makes the short test videos in the folder given:
#   short.wmv   3 s, moving test picture, 440 Hz tone (WMV2/WMA2 in ASF)
#   silent.wmv  8 s, test picture, silent sound track
#   tone.wmv    12 s, test picture, steady 440 Hz tone
#   beeps.wmv   12 s, test picture, silence but for a 50 ms 3 kHz beep (the slider's middle plays it at 1/8)
#               at 0.5, 2.5, 4.5 ... 10.5 s: marks of the video's own time
#   beeps16.wmv the same, 16 s: room for a seek forward that a loaded machine
#               makes late
#   notmedia.wmv  text that is not a video
#   beeps.mp4   8 s, 640x360 H.264 and AAC; a 50 ms 3 kHz beep at 0.75, 2.75, 4.75, 6.75 s
#   beeps.webm  the same in VP9 and Opus
#   beeps.mp3   the same beeps, sound only
#   hum.wav     12 s of a steady 80 Hz tone: below the voice, so its level
#               can be read while speech plays over it
#   formats/    2 s clips, 320x180 where they have a picture, in the other
#               containers and codecs a user's files come in
set -euo pipefail
out=${1:?folder}
mkdir -p "$out"
ff() { ffmpeg -nostdin -loglevel error -y "$@"; }
ff -f lavfi -i "testsrc=size=320x240:rate=25:duration=3" \
   -f lavfi -i "sine=frequency=440:sample_rate=44100:duration=3" \
   -c:v wmv2 -b:v 400k -c:a wmav2 -b:a 64k -f asf "$out/short.wmv.tmp"
mv "$out/short.wmv.tmp" "$out/short.wmv"
ff -f lavfi -i "testsrc=size=320x240:rate=25:duration=8" \
   -f lavfi -i "anullsrc=channel_layout=stereo:sample_rate=44100" -t 8 \
   -c:v wmv2 -b:v 300k -c:a wmav2 -b:a 64k -f asf "$out/silent.wmv"
ff -f lavfi -i "testsrc=size=320x240:rate=25:duration=12" \
   -f lavfi -i "sine=frequency=440:sample_rate=44100:duration=12,volume=0.5" \
   -c:v wmv2 -b:v 300k -c:a wmav2 -b:a 64k -f asf "$out/tone.wmv"
"$(dirname "$0")/make-beep-movie.sh" "$out/beeps.wmv" 12
"$(dirname "$0")/make-beep-movie.sh" "$out/beeps16.wmv" 16
echo "This is a text file, not a video." >"$out/notmedia.wmv"
# Beeps three quarters of a second past each even second, so cues at
# milliseconds (1.250, 3.250 ...) lie half a second after one.
beeps="aevalsrc='0.8*sin(2*PI*3000*t)*gte(t,0.75)*lt(mod(t-0.75,2),0.05)':s=48000:d=8"
wide="testsrc2=size=640x360:rate=25:duration=8"
ff -f lavfi -i "$wide" -f lavfi -i "$beeps" -c:v libx264 -preset veryfast -pix_fmt yuv420p \
   -c:a aac -b:a 128k -movflags +faststart "$out/beeps.mp4"
ff -f lavfi -i "$wide" -f lavfi -i "$beeps" -c:v libvpx-vp9 -deadline realtime -cpu-used 8 -b:v 300k \
   -c:a libopus -b:a 96k "$out/beeps.webm"
ff -f lavfi -i "$beeps" -c:a libmp3lame -b:a 128k "$out/beeps.mp3"
ff -f lavfi -i "sine=frequency=80:sample_rate=48000:duration=12,volume=0.5" -c:a pcm_s16le "$out/hum.wav"
mkdir -p "$out/formats"
clip="testsrc2=size=320x180:rate=25:duration=2"
tone="sine=frequency=440:sample_rate=48000:duration=2"
ff -f lavfi -i "$clip" -f lavfi -i "$tone" -c:v libx264 -preset veryfast -pix_fmt yuv420p -c:a libvorbis \
   "$out/formats/clip.mkv"
ff -f lavfi -i "$clip" -f lavfi -i "$tone" -c:v libtheora -q:v 5 -c:a libvorbis "$out/formats/clip.ogv"
ff -f lavfi -i "$clip" -f lavfi -i "$tone" -c:v mpeg4 -c:a libmp3lame "$out/formats/clip.avi"
ff -f lavfi -i "$tone" -c:a libopus "$out/formats/clip.opus"
ff -f lavfi -i "$tone" -c:a pcm_s16le "$out/formats/clip.wav"
