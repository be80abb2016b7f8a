#pragma once
#include <QByteArray>
#include <QString>
#include <chrono>
#include <optional>
#include <utility>
#include <vector>

// How fast a description asks to be spoken (DAPT's tta:speak); Default is
// the voice's own rate, as for every script that says nothing.
enum class SpeakRate { Default, Normal, Fast, Slow };

// SSML's prosody rate for it; empty for the voice's own.
inline const char *SsmlRate(SpeakRate rate)
{
    static const char *const rates[] = {"", "medium", "fast", "slow"};
    return rates[int(rate)];
}

// The programme's sound reaches this gain (1 is as recorded) at this moment
// of the programme; between two points it changes linearly.
struct GainPoint
{
    std::chrono::milliseconds at{0};
    double gain = 1.0;
    bool operator==(const GainPoint &other) const { return at == other.at && gain == other.gain; }
};

// Recorded narration played in place of speaking a cue's text: a file beside
// the script (or below its folder), or bytes carried in the script itself.
struct CueClip
{
    QString path;     // absolute; empty when the clip is embedded
    QByteArray data;  // the embedded recording, decoded
    QString type;     // its MIME type as written ("audio/wave"), may be empty
    std::chrono::milliseconds clipBegin{0};              // where in the recording playing starts
    std::optional<std::chrono::milliseconds> clipEnd;    // and stops; none: its end
    double gain = 1.0;                                   // applied to the recording
    // A clip that names no file and holds no bytes is none.
    bool present() const { return !path.isEmpty() || !data.isEmpty(); }
    bool operator==(const CueClip &other) const
    {
        return path == other.path && data == other.data && type == other.type && clipBegin == other.clipBegin
            && clipEnd == other.clipEnd && gain == other.gain;
    }
};

// One cue of a timed script (WebVTT, SRT, DAPT): due at its start, to the millisecond.
struct TimedCue {
    TimedCue() = default;
    // What every format gives; the rest keeps its defaults.
    TimedCue(std::chrono::milliseconds start, std::chrono::milliseconds end, QString text, int line)
        : start(start), end(end), text(std::move(text)), line(line)
    {
    }

    std::chrono::milliseconds start{0};
    std::chrono::milliseconds end{0};   // as written: WebVTT keeps an end before the start
    QString text;   // as handed to the voice: lines joined by a space, tags removed, references decoded
    int line = 0;   // 1-based line of the file where its timing stands

    // What a DAPT description adds; the other formats leave these as they are.
    QString language;   // BCP 47 tag ("fr", "en-GB"); empty: the voice's own
    QString agent;      // the character's name
    bool spoken = true; // false: the text is shown, never spoken (tta:speak="none")
    SpeakRate rate = SpeakRate::Default;
    QString pitch;      // as SSML's prosody takes it ("+10%", "-2st", "120hz"); empty: the voice's own
    // The programme's level while this cue runs, in place of the program's
    // own ducking; empty: the program ducks as it always does.
    std::vector<GainPoint> programmeGain;
    double pan = 0;  // the narration's place, -1 (left) to 1 (right)
    CueClip clip;    // see CueClip::present()
};
// Something in a script that cannot be read or looks wrong.
struct ScriptProblem { int line = 0; QString message; };  // message: a plain sentence, no line number in it
struct TimedScript { std::vector<TimedCue> cues; std::vector<ScriptProblem> problems; };
