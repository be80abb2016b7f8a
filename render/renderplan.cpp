#include "render/renderplan.h"

#include "cue/ducking.h"

#include <algorithm>

namespace {
qint64 Samples(std::chrono::milliseconds time, int rate)
{
    return time.count() * rate / 1000;
}
} // namespace

RenderPlan::RenderPlan(const std::vector<PlanCue> &cues, qint64 programmeLength, const PlanSettings &settings)
    : m_writtenGain(settings.writtenGain), m_ramp(Samples(Ducking::Ramp, settings.sampleRate))
{
    const qint64 close = Samples(Ducking::CloseCues, settings.sampleRate);
    qint64 offset = 0; // output time minus programme time
    std::optional<qint64> previousEnd;
    std::optional<qint64> previousCueEnd;
    qint64 previousStartProgramme = 0;
    const auto hold = [&](qint64 at) {
        // The programme reaches `at` while the voice still speaks.
        at = std::max(at, previousStartProgramme);
        if (!settings.extendedDescription || !previousEnd || at >= programmeLength || at + offset >= *previousEnd)
            return;
        const qint64 length = *previousEnd - (at + offset);
        m_holds.push_back({at, length});
        offset += length;
    };
    std::vector<qint64> moments; // every cue's, spoken or not, in output time
    for (const PlanCue &cue : cues) {
        hold(previousCueEnd ? std::min(cue.moment, *previousCueEnd) : cue.moment);
        moments.push_back(cue.moment + offset);
        if (!cue.spoken)
            continue;
        const qint64 start = std::max(cue.moment + offset, previousEnd.value_or(0));
        m_descriptions.push_back({start, start + cue.length, !cue.writtenGain, cue.pan});
        previousEnd = start + cue.length;
        previousCueEnd = cue.end;
        previousStartProgramme = start - offset;
    }
    if (previousCueEnd)
        hold(*previousCueEnd);
    m_length = std::max(programmeLength + offset, previousEnd.value_or(0));

    if (settings.duckGain >= 1.0)
        return;
    for (std::size_t i = 0; i < m_descriptions.size(); ++i) {
        const PlannedDescription &description = m_descriptions[i];
        // Playback brings the sound back to full for one the script sets
        // the level of.
        rampTo(description.start, description.ducked ? settings.duckGain : 1.0);
        // As playback: the sound stays down while the next cue, spoken or
        // not, is about to come, and while the next description speaks.
        std::optional<qint64> next;
        for (const qint64 moment : moments) {
            if (moment > description.end && (!next || moment < *next))
                next = moment;
        }
        const qint64 unduck = Ducking::UnduckAt(description.end, next, close);
        const bool spokenBefore = i + 1 < m_descriptions.size() && m_descriptions[i + 1].start <= unduck;
        if (!spokenBefore)
            rampTo(unduck, 1.0);
    }
}

qint64 RenderPlan::holdTotal() const
{
    qint64 total = 0;
    for (const Hold &hold : m_holds)
        total += hold.length;
    return total;
}

void RenderPlan::rampTo(qint64 at, double gain)
{
    // From wherever a ramp still moving had got to, as the player's volume
    // element does.
    const double from = gainAt(at);
    if (from == gain && m_gain.back().gain == gain)
        return;
    while (!m_gain.empty() && m_gain.back().at >= at)
        m_gain.pop_back();
    m_gain.push_back({at, from});
    m_gain.push_back({at + m_ramp, gain});
}

double GainAt(const std::vector<PlanGainPoint> &points, qint64 time)
{
    if (points.empty())
        return 1.0;
    const auto after = std::upper_bound(points.begin(), points.end(), time,
                                        [](qint64 t, const PlanGainPoint &point) { return t < point.at; });
    if (after == points.begin())
        return points.front().gain;
    const PlanGainPoint &before = *(after - 1);
    if (after == points.end())
        return before.gain;
    const double through = double(time - before.at) / double(after->at - before.at);
    return before.gain + (after->gain - before.gain) * through;
}

double RenderPlan::gainAt(qint64 outputTime) const
{
    return GainAt(m_gain, outputTime);
}

qint64 RenderPlan::outputTime(qint64 programmeTime) const
{
    qint64 time = programmeTime;
    for (const Hold &hold : m_holds) {
        if (hold.at <= programmeTime)
            time += hold.length;
    }
    return time;
}
