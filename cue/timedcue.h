#pragma once
#include <QString>
#include <chrono>
#include <vector>
// One cue of a timed script (WebVTT, SRT): due at its start, to the millisecond.
struct TimedCue {
    std::chrono::milliseconds start{0};
    std::chrono::milliseconds end{0};   // as written: WebVTT keeps an end before the start
    QString text;   // as handed to the voice: lines joined by a space, tags removed, references decoded
    int line = 0;   // 1-based line of the file where its timing stands
};
// Something in a script that cannot be read or looks wrong.
struct ScriptProblem { int line = 0; QString message; };  // message: a plain sentence, no line number in it
struct TimedScript { std::vector<TimedCue> cues; std::vector<ScriptProblem> problems; };
