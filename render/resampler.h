#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Speech from espeak-ng's rate to the render's: a windowed-sinc
// interpolator with one table of coefficients per phase, so that sample 0
// of the input is sample 0 of the output and a description starts on its
// sample. Volume is kept: full scale in is 1.0 out.
std::vector<float> Resample(const std::vector<std::int16_t> &input, int inputRate, int outputRate);

// How many samples Resample() makes of `length`.
inline std::int64_t ResampledLength(std::size_t length, int inputRate, int outputRate)
{
    return (std::int64_t(length) * outputRate + inputRate - 1) / inputRate;
}
