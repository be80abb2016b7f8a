#pragma once

#include "cue/timedcue.h"

#include <chrono>
#include <cmath>
#include <optional>
#include <vector>

// How the programme's sound makes room for a description, the same in
// playback and in a rendered mix.
namespace Ducking {

// The sound moves down and up over this time: smooth, no click.
constexpr std::chrono::milliseconds Ramp{300};

// Descriptions that follow each other closely keep the sound down between
// them: the next one is due this soon after the voice falls silent. Two ramps
// would not bring the sound back to full in a shorter gap anyway.
constexpr std::chrono::milliseconds CloseCues{750};

// When the sound comes back once the voice falls silent at `silent`, the
// next cue (spoken or not) being due at `next`: at once, unless that cue is
// due within `close`; then at its moment plus `close`, should no voice have
// begun by then. Playback in milliseconds, a render in samples.
template <typename Time>
Time UnduckAt(Time silent, std::optional<Time> next, Time close)
{
    return next && *next - silent < close ? *next + close : silent;
}

inline std::chrono::milliseconds UnduckAt(std::chrono::milliseconds silent, std::optional<std::chrono::milliseconds> next)
{
    return UnduckAt(silent, next, CloseCues);
}

// The deepest ducking offered, in dB; 0 is off.
constexpr int MinDb = -20;

// A level in dB as a gain on the sound's samples.
inline double Gain(int db)
{
    return std::pow(10.0, db / 20.0);
}

// The programme's level as a script writes it (DAPT's tta:gain), over the
// whole programme: each description's own points, full level between them.
// A description's level holds until its last point and returns to full right
// after, as its mixing instruction ends there. Empty when no description
// writes one.
std::vector<GainPoint> WrittenGain(const std::vector<TimedCue> &cues);

} // namespace Ducking
