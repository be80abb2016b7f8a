/*
 * Gathers samples into a libebur128 meter and reads its results over everything added so far. When
 * the meter can't be created, adding does nothing and the readings are those of silence.
 */
#include "render/loudness.h"

#include <ebur128.h>

#include <algorithm>
#include <cmath>

struct LoudnessMeter::State
{
    ebur128_state *meter = nullptr;
    int channels = 0;
    ~State()
    {
        if (meter)
            ebur128_destroy(&meter);
    }
};

LoudnessMeter::LoudnessMeter(int channels, int sampleRate, bool truePeak) : m_state(std::make_unique<State>())
{
    m_state->channels = channels;
    m_state->meter = ebur128_init(unsigned(channels), unsigned(sampleRate),
                                  EBUR128_MODE_I | (truePeak ? EBUR128_MODE_TRUE_PEAK : 0));
}

LoudnessMeter::~LoudnessMeter() = default;

void LoudnessMeter::add(const float *samples, std::size_t frames)
{
    if (m_state->meter && frames > 0)
        ebur128_add_frames_float(m_state->meter, samples, frames);
}

double LoudnessMeter::integrated() const
{
    // Stays at silence if there is no meter to ask.
    double loudness = -HUGE_VAL;
    if (m_state->meter)
        ebur128_loudness_global(m_state->meter, &loudness);
    return loudness;
}

double LoudnessMeter::truePeak() const
{
    double peak = 0;
    int mode = 0;
    if (m_state->meter)
        mode = m_state->meter->mode;
    // The flag is made of several bits, some shared with the loudness mode, so all of them must be
    // set. Otherwise the loop is skipped and the peak is 0.
    for (int channel = 0; (mode & EBUR128_MODE_TRUE_PEAK) == EBUR128_MODE_TRUE_PEAK && channel < m_state->channels; ++channel) {
        double value = 0;
        if (ebur128_true_peak(m_state->meter, unsigned(channel), &value) == EBUR128_SUCCESS)
            peak = std::max(peak, value);
    }
    return peak;
}
