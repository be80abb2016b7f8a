#pragma once

#include <algorithm>
#include <cmath>
#include <utility>

// A narration's gains on the left and right channels at a pan of -1 (left)
// to 1 (right): constant power, as Web Audio's stereo panner places a mono
// sound, raised 3 dB so that the centre stays at full level on both. One
// rule for playback and the render, so both place a voice alike.
inline std::pair<float, float> PanGains(double pan)
{
    if (pan == 0)
        return {1.0f, 1.0f};
    const double angle = (std::clamp(pan, -1.0, 1.0) + 1) * M_PI / 4;
    return {float(M_SQRT2 * std::cos(angle)), float(M_SQRT2 * std::sin(angle))};
}
