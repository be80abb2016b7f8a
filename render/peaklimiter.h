#pragma once

#include <cstddef>
#include <functional>
#include <vector>

// Keeps a stereo mix's true peaks (4x oversampled, as EBU R 128 measures
// them) under a ceiling in one pass, as the mix is written: where a peak
// would pass it, the gain comes down over the look-ahead before it to just
// what that peak needs and comes back up over about Release after.
// Everywhere else the mix passes untouched, sample for sample. As many
// frames come out as went in, at the same place: the look-ahead only holds
// them back until the frames after them are known.
class PeakLimiter
{
public:
    static constexpr int Channels = 2;
    static constexpr double LookAheadSeconds = 0.005;
    static constexpr double ReleaseSeconds = 0.08;

    // Frames as they leave, interleaved; valid during the call only.
    using Output = std::function<void(const float *frames, std::size_t count)>;

    // `ceiling` a linear level.
    PeakLimiter(double ceiling, int sampleRate, Output output);

    // Interleaved frames, in order.
    void push(const float *frames, std::size_t count);
    // Lets the last frames out.
    void finish();

    // The highest true peak let through so far, as a linear level.
    double truePeak() const { return m_truePeak; }
    // Whether any frame was lowered.
    bool limited() const { return m_limited; }

private:
    // The needs of the frames up to `until` (absolute), whose interpolator
    // has every frame it reads.
    void measure(std::size_t until);
    // The next `count` frames out, at the gain their needs and the ones
    // ahead of them ask for.
    void letOut(std::size_t count);

    float m_ceiling;
    std::size_t m_lookAhead;
    double m_release;
    Output m_output;
    // Frames from absolute frame m_start on: a few already let out (the
    // filter's history), then those held back.
    std::vector<float> m_frames;
    std::vector<float> m_need;   // the gain each frame's peaks need, 1 for none
    std::size_t m_start = 0;
    std::size_t m_emitted = 0;   // absolute: frames let out
    std::size_t m_measured = 0;  // absolute: frames whose need is known
    std::vector<float> m_out;
    std::vector<float> m_envelope;
    double m_gain = 1.0; // double: a float would stop short of 1 on the way back
    double m_truePeak = 0;
    bool m_limited = false;
};
