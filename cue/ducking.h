#pragma once

#include <chrono>
#include <cmath>

// How the programme's sound makes room for a description, the same in
// playback and in a rendered mix.
namespace Ducking {

// The sound moves down and up over this time: smooth, no click.
constexpr std::chrono::milliseconds Ramp{300};

// Descriptions that follow each other closely keep the sound down between
// them: the next one is due this soon after the voice falls silent. Two ramps
// would not bring the sound back to full in a shorter gap anyway.
constexpr std::chrono::milliseconds CloseCues{750};

// The deepest ducking offered, in dB; 0 is off.
constexpr int MinDb = -20;

// A level in dB as a gain on the sound's samples.
inline double Gain(int db)
{
    return std::pow(10.0, db / 20.0);
}

} // namespace Ducking
