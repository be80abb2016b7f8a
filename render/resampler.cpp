/*
 * Converts 16-bit samples to floats at another rate with a table of filter coefficients. The rate
 * ratio is reduced to lowest terms so that the output's positions between input samples repeat,
 * one row of 32 coefficients is worked out for each position, and an output sample is the sum of
 * its row times the inputs around it.
 */
#include "render/resampler.h"

#include <cmath>
#include <numeric>

namespace {
// Input samples on each side of an output one: ample for speech.
constexpr int Taps = 16;

double Sinc(double x)
{
    return x == 0 ? 1.0 : std::sin(M_PI * x) / (M_PI * x);
}

// Blackman window over [-Taps, Taps].
double Window(double x)
{
    const double t = (x + Taps) / (2.0 * Taps);
    if (t <= 0 || t >= 1)
        return 0;
    return 0.42 - 0.5 * std::cos(2 * M_PI * t) + 0.08 * std::cos(4 * M_PI * t);
}
} // namespace

std::vector<float> Resample(const std::vector<std::int16_t> &input, int inputRate, int outputRate)
{
    if (input.empty() || inputRate <= 0 || outputRate <= 0)
        return {};
    // 22050 to 48000 Hz: the divisor is 150, so 320 phases and a step of 147. Output 320 falls
    // exactly on input 147, and the fractions start over.
    const int divisor = std::gcd(inputRate, outputRate);
    const int phases = outputRate / divisor; // output samples per cycle
    const int step = inputRate / divisor;    // input samples per cycle
    // Below the lower of the two Nyquist frequencies.
    const double cutoff = std::min(1.0, double(outputRate) / inputRate);
    std::vector<float> table(std::size_t(phases) * 2 * Taps);
    for (int phase = 0; phase < phases; ++phase) {
        const double fraction = double(phase) * step / phases - std::floor(double(phase) * step / phases);
        for (int k = 0; k < 2 * Taps; ++k) {
            const double x = fraction - (k - Taps + 1);
            // A lower cutoff widens the sinc and so raises its sum; the factor in front brings the
            // volume back.
            table[std::size_t(phase) * 2 * Taps + k] = float(cutoff * Sinc(cutoff * x) * Window(x));
        }
    }
    const std::size_t length = std::size_t(ResampledLength(input.size(), inputRate, outputRate));
    std::vector<float> output(length);
    const std::int64_t last = std::int64_t(input.size()) - 1;
    for (std::size_t n = 0; n < length; ++n) {
        const std::int64_t base = std::int64_t(n) * step / phases;
        const float *coefficients = &table[(n % phases) * 2 * Taps];
        float sum = 0;
        for (int k = 0; k < 2 * Taps; ++k) {
            const std::int64_t index = base + k - Taps + 1;
            // Beyond its ends the input counts as silence; the index is signed because base - 15
            // is negative at the start.
            if (index >= 0 && index <= last)
                sum += coefficients[k] * float(input[std::size_t(index)]);
        }
        output[n] = sum / 32768.0f;
    }
    return output;
}
