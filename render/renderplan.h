#pragma once

#include <QtGlobal>
#include <optional>
#include <vector>

// Positions are in samples at the render's rate. The programme's own time
// and the output's differ by the holds of extended description before them.

// A cue as the cue clock hands it to the voice.
struct PlanCue
{
    qint64 moment = 0;            // programme time
    std::optional<qint64> end;    // programme time; timed scripts only
    qint64 length = 0;            // of its speech
    // False: written not to be spoken; it passes at its moment, places no
    // description, and only holds the programme as playback pauses for it.
    bool spoken = true;
    // The script sets the programme's level under it (PlanSettings::
    // writtenGain), so it is not ducked.
    bool writtenGain = false;
    double pan = 0;               // -1 (left) to 1 (right)
};

// Where a description is heard: output time.
struct PlannedDescription
{
    qint64 start = 0;
    qint64 end = 0;
    bool ducked = true;
    double pan = 0;
};

// Extended description: the programme stops at `at` (programme time) for
// `length` while a description ends.
struct Hold
{
    qint64 at = 0;
    qint64 length = 0;
};

// The programme's gain: straight lines between points in output time; the
// last point's gain holds on after it.
struct PlanGainPoint
{
    qint64 at = 0;
    double gain = 1.0;
};

// The gain at a time along the points; 1.0 where there are none.
double GainAt(const std::vector<PlanGainPoint> &points, qint64 time);

struct PlanSettings
{
    int sampleRate = 48000;
    double duckGain = 1.0;         // 1.0: no ducking
    bool extendedDescription = false;
    // The programme's level as the script writes it, in programme time
    // (Ducking::WrittenGain), on top of the ducking as in playback; empty:
    // full level.
    std::vector<PlanGainPoint> writtenGain{};
};

// The whole timeline of a render, worked out before a sample is mixed, the
// way playback lays it: a description starts at its cue's moment, or when
// the one before it ends if that is later (the voice queues it); the
// programme's sound ramps down over Ducking::Ramp from a description's
// start and back up from its end, or as playback does when a cue is due
// within Ducking::CloseCues of it (Ducking::UnduckAt: a description
// that starts by then keeps it down, an unspoken cue only delays it; a
// description whose programme level the script writes is not ducked); with extended description the programme stops where
// playback would pause it (the next cue due, or the cue's own end, while
// the voice still speaks) until the voice ends.
class RenderPlan
{
public:
    RenderPlan(const std::vector<PlanCue> &cues, qint64 programmeLength, const PlanSettings &settings);

    const std::vector<PlannedDescription> &descriptions() const { return m_descriptions; }
    const std::vector<Hold> &holds() const { return m_holds; }
    const std::vector<PlanGainPoint> &gain() const { return m_gain; }
    // Programme time, see PlanSettings::writtenGain.
    const std::vector<PlanGainPoint> &writtenGain() const { return m_writtenGain; }
    // Output length: the programme with its holds, or the last description
    // if it ends later.
    qint64 length() const { return m_length; }
    qint64 holdTotal() const;

    double gainAt(qint64 outputTime) const;
    // Where a moment of the programme is heard in the output.
    qint64 outputTime(qint64 programmeTime) const;

private:
    void rampTo(qint64 at, double gain);

    std::vector<PlannedDescription> m_descriptions;
    std::vector<Hold> m_holds;
    std::vector<PlanGainPoint> m_gain{{0, 1.0}};
    std::vector<PlanGainPoint> m_writtenGain;
    qint64 m_ramp = 0;
    qint64 m_length = 0;
};
