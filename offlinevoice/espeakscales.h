#pragma once

// speech-dispatcher's -100..100 scales turned into espeak-ng's own, as
// speech-dispatcher's espeak-ng module turns them, so that a render sounds
// like playback on a default system.
namespace EspeakScales {

// Words a minute: 80 at -100, 170 at 0, 449 at 100.
int Rate(int rate);
// espeak-ng's 0..100 pitch around the voice's baseline of 50.
int Pitch(int pitch);
// espeak-ng's amplitude, 0..200; 100 is the voice's own level.
int Volume(int volume);

} // namespace EspeakScales
