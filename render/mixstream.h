#pragma once

#include "cue/pan.h"

#include "render/renderplan.h"

#include <cstddef>
#include <functional>
#include <map>
#include <utility>
#include <vector>

// The programme's sound as it comes: interleaved stereo frames at the
// render's rate.
class ProgrammeSource
{
public:
    virtual ~ProgrammeSource() = default;
    // Up to `frames` frames into `out`; 0 at the end.
    virtual std::size_t read(float *out, std::size_t frames) = 0;
};

// The described mix, frame by frame along a plan: the programme at the
// script's written gain and the plan's gain (stopped during holds, silent after its end or without a
// source), each description's speech added at its pan, everything times
// `gain`.
class MixStream
{
public:
    static constexpr int Channels = 2;

    // A voice's gains on the left and right channels (cue/pan.h).
    static std::pair<float, float> PanGains(double pan) { return ::PanGains(pan); }

    // Description i's speech, mono at the plan's rate; asked for when the
    // mix reaches it and dropped after, so a long film's speech is not all
    // held at the mix's rate at once.
    using Voices = std::function<std::vector<float>(std::size_t)>;

    MixStream(const RenderPlan &plan, Voices voices, ProgrammeSource *programme, double gain = 1.0);

    // Up to `frames` interleaved frames into `out`; 0 at the plan's end.
    std::size_t read(float *out, std::size_t frames);
    qint64 position() const { return m_position; }

private:
    // Programme frames for output frames [m_position, m_position + count),
    // stopping at holds; zeros where it has none.
    void readProgramme(float *out, std::size_t count);
    void applyGain(float *out, std::size_t count) const;
    void addVoices(float *out, std::size_t count);

    const RenderPlan &m_plan;
    Voices m_voices;
    std::map<std::size_t, std::vector<float>> m_speaking;
    ProgrammeSource *m_programme;
    float m_gain;
    qint64 m_position = 0;          // output time
    qint64 m_programmeTime = 0;
    std::size_t m_nextHold = 0;
    qint64 m_holdLeft = 0;
    bool m_programmeEnded = false;
    std::size_t m_voice = 0;        // the first description not yet over
};
