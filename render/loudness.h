#pragma once

#include <cstddef>
#include <memory>

// The mix's loudness as EBU R 128 measures it, with libebur128.
class LoudnessMeter
{
public:
    // Without `truePeak`, truePeak() is 0: measuring it oversamples every
    // sample, a good part of a render's time.
    LoudnessMeter(int channels, int sampleRate, bool truePeak = true);
    ~LoudnessMeter();
    LoudnessMeter(const LoudnessMeter &) = delete;
    LoudnessMeter &operator=(const LoudnessMeter &) = delete;

    // Interleaved frames.
    void add(const float *samples, std::size_t frames);
    // Integrated loudness in LUFS (-HUGE_VAL for silence).
    double integrated() const;
    // The highest true peak over every channel, as a linear level.
    double truePeak() const;

private:
    struct State;
    std::unique_ptr<State> m_state;
};
