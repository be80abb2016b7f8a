#include "cue/ducking.h"

#include <algorithm>

namespace Ducking {

std::vector<GainPoint> WrittenGain(const std::vector<TimedCue> &cues)
{
    std::vector<GainPoint> timeline;
    for (const TimedCue &cue : cues) {
        if (cue.programmeGain.empty())
            continue;
        // Descriptions that overlap: the later one's points take over.
        const std::chrono::milliseconds from = cue.programmeGain.front().at;
        while (!timeline.empty() && timeline.back().at >= from)
            timeline.pop_back();
        // Full level up to the description, not a slope from the last one.
        if (timeline.empty() || (timeline.back().gain == 1.0 && timeline.back().at < from - std::chrono::milliseconds(1)))
            timeline.push_back({std::max(from - std::chrono::milliseconds(1), std::chrono::milliseconds(0)), 1.0});
        timeline.insert(timeline.end(), cue.programmeGain.begin(), cue.programmeGain.end());
        if (timeline.back().gain != 1.0)
            timeline.push_back({timeline.back().at + std::chrono::milliseconds(1), 1.0});
    }
    return timeline;
}

} // namespace Ducking
