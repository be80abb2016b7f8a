#include "offlinevoice/espeakscales.h"

#include <algorithm>

namespace {
// speech-dispatcher's espeak-ng module defaults (EspeakMinRate,
// EspeakNormalRate, EspeakMaxRate) and the pitch baseline it assumes.
constexpr int MinRate = 80;
constexpr int NormalRate = 170;
constexpr int MaxRate = 449;
constexpr int PitchBaseline = 50;

int Clamped(int value)
{
    return std::clamp(value, -100, 100);
}
} // namespace

int EspeakScales::Rate(int rate)
{
    rate = Clamped(rate);
    if (rate < 0)
        return NormalRate + (NormalRate - MinRate) * rate / 100;
    return NormalRate + (MaxRate - NormalRate) * rate / 100;
}

int EspeakScales::Pitch(int pitch)
{
    pitch = Clamped(pitch);
    // In float and truncated, as the module computes it.
    if (pitch < 0)
        return int(float(pitch + 100) * PitchBaseline / 100.0f);
    return int(float(pitch) * (100 - PitchBaseline) / 100.0f) + PitchBaseline;
}

int EspeakScales::Volume(int volume)
{
    return Clamped(volume) + 100;
}
