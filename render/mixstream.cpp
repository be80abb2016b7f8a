/*
 * Renders the mix block by block, in whatever sizes the caller asks for. Each read lays down the
 * programme or silence, applies the plan's gain, adds the voices and then scales the whole. Two
 * clocks run: the output's position moves with every frame, the programme's time stands still
 * during holds. Holds and the written gain go by the programme's time, the plan's gain and the
 * descriptions by the output's.
 */
#include "render/mixstream.h"

#include <algorithm>
#include <cmath>

namespace {

// Multiplies `count` stereo frames, the first at `time`, by the gain along
// the points: constant stretches as such, ramps sample by sample.
void ApplyGain(const std::vector<PlanGainPoint> &points, qint64 time, float *out, std::size_t count)
{
    if (points.empty() || (points.size() == 1 && points.front().gain == 1.0))
        return;
    const qint64 end = time + qint64(count);
    // Each round runs up to the next point or the block's end. Before the first point its gain
    // holds, after the last point the last one's; only between two different gains is the gain
    // worked out per sample.
    for (std::size_t i = 0; i < count;) {
        const auto after = std::upper_bound(points.begin(), points.end(), time + qint64(i),
                                            [](qint64 t, const PlanGainPoint &point) { return t < point.at; });
        const qint64 until = after == points.end() ? end : std::min(after->at, end);
        const bool flat = after == points.end() || after == points.begin() || (after - 1)->gain == after->gain;
        const float constant = float(after == points.begin() ? points.front().gain : (after - 1)->gain);
        for (; qint64(i) + time < until; ++i) {
            const float gain = flat ? constant : float(GainAt(points, time + qint64(i)));
            out[i * MixStream::Channels] *= gain;
            out[i * MixStream::Channels + 1] *= gain;
        }
    }
}

} // namespace

// The plan is kept by reference and must outlive the stream. Without a source the programme counts
// as ended from the start, which gives silence.
MixStream::MixStream(const RenderPlan &plan, Voices voices, ProgrammeSource *programme, double gain)
    : m_plan(plan), m_voices(std::move(voices)), m_programme(programme), m_gain(float(gain)), m_programmeEnded(!programme)
{
}

std::size_t MixStream::read(float *out, std::size_t frames)
{
    const std::size_t count = std::size_t(std::min<qint64>(qint64(frames), m_plan.length() - m_position));
    if (count == 0)
        return 0;
    // The programme overwrites the buffer, so it must come first. The voices come after the plan's
    // gain so that it doesn't lower them too.
    readProgramme(out, count);
    applyGain(out, count);
    addVoices(out, count);
    if (m_gain != 1.0f) {
        for (std::size_t i = 0; i < count * Channels; ++i)
            out[i] *= m_gain;
    }
    m_position += qint64(count);
    return count;
}

void MixStream::readProgramme(float *out, std::size_t count)
{
    std::size_t done = 0;
    while (done < count) {
        float *at = out + done * Channels;
        std::size_t span = count - done;
        // Looked for at the top of each round, so holds at the same time follow one another. With
        // a hold of 200 at 600, a block of 1024 is 600 frames of programme, 200 of silence and 224
        // of programme.
        if (m_holdLeft == 0 && m_nextHold < m_plan.holds().size()
            && m_plan.holds()[m_nextHold].at == m_programmeTime)
            m_holdLeft = m_plan.holds()[m_nextHold++].length;
        if (m_holdLeft > 0) {
            // Stopped, as a paused player is.
            span = std::size_t(std::min<qint64>(qint64(span), m_holdLeft));
            std::fill(at, at + span * Channels, 0.0f);
            m_holdLeft -= qint64(span);
            done += span;
            continue;
        }
        // Stops right at the next hold, as the test above only finds it when the times are equal.
        if (m_nextHold < m_plan.holds().size())
            span = std::size_t(std::min<qint64>(qint64(span), m_plan.holds()[m_nextHold].at - m_programmeTime));
        std::size_t got = 0;
        // A source may give fewer frames than asked; only 0 means its end, and it is not read
        // again after that.
        while (!m_programmeEnded && got < span) {
            const std::size_t read = m_programme->read(at + got * Channels, span - got);
            m_programmeEnded = read == 0;
            got += read;
        }
        std::fill(at + got * Channels, at + span * Channels, 0.0f);
        ApplyGain(m_plan.writtenGain(), m_programmeTime, at, got);
        // Moves by the whole span, silence included, so holds after the programme's end are still
        // reached.
        m_programmeTime += qint64(span);
        done += span;
    }
}

void MixStream::applyGain(float *out, std::size_t count) const
{
    ApplyGain(m_plan.gain(), m_position, out, count);
}

void MixStream::addVoices(float *out, std::size_t count)
{
    const std::vector<PlannedDescription> &descriptions = m_plan.descriptions();
    const qint64 end = m_position + qint64(count);
    // Stops at the first description not yet over, so one that ends later keeps those behind it in
    // memory a little longer.
    while (m_voice < descriptions.size() && descriptions[m_voice].end <= m_position)
        m_speaking.erase(m_voice++);
    for (std::size_t d = m_voice; d < descriptions.size() && descriptions[d].start < end; ++d) {
        auto found = m_speaking.find(d);
        // Fetched once and kept across blocks, as a description usually spans several.
        if (found == m_speaking.end())
            found = m_speaking.emplace(d, m_voices(d)).first;
        const std::vector<float> &voice = found->second;
        const qint64 from = std::max(descriptions[d].start, m_position);
        // Speech shorter than its planned stretch leaves the rest without voice, and longer speech
        // is cut at the planned end.
        const qint64 to = std::min({descriptions[d].end, end, descriptions[d].start + qint64(voice.size())});
        const auto [left, right] = PanGains(descriptions[d].pan);
        for (qint64 t = from; t < to; ++t) {
            const float sample = voice[std::size_t(t - descriptions[d].start)];
            out[(t - m_position) * Channels] += sample * left;
            out[(t - m_position) * Channels + 1] += sample * right;
        }
    }
}
