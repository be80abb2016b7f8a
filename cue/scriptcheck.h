#pragma once

#include "cue/scriptformat.h"
#include "cue/timedcue.h"

#include <QByteArray>
#include <QString>
#include <QStringView>
#include <chrono>
#include <optional>
#include <vector>

// The reading rate speaking times are estimated at. speech-dispatcher's
// default rate (espeak-ng at 170 on its own scale) read running description
// at 190 words a minute here; a little slower covers the start-up that
// weighs on short cues.
constexpr int CheckWordsPerMinute = 180;

// A cue as the player speaks it.
struct CheckedCue
{
    // When the player hands it to the voice.
    std::chrono::milliseconds start{0};
    // Timed scripts only.
    std::optional<std::chrono::milliseconds> end;
    // Exactly as handed to the voice.
    QString text;
    int line = 0;
    // False for a DAPT description played as a recording or marked not to
    // be spoken: no speaking time is estimated for it.
    bool voiced = true;
};

struct ScriptCheck
{
    ScriptFormat format = ScriptFormat::Lines;
    // What the report's summary calls the script; empty: its format's name.
    QString source;
    // In the order they are spoken.
    std::vector<CheckedCue> cues;
    // A timed script's cues as read, one beside each of `cues`: what a
    // description asks of the voice and the mix. Empty for lines.
    std::vector<TimedCue> timed;
    // By line.
    std::vector<ScriptProblem> problems;
};

// Reads a script as the player does and runs it through the player's cue
// clock, noting what is handed to the voice and when. videoLength, when
// known, is how long the video plays.
ScriptCheck CheckScript(QByteArray text, const QString &fileName,
                        std::optional<std::chrono::milliseconds> videoLength = std::nullopt);
// The same for cues already read (a video's text track), in their order.
ScriptCheck CheckTimedScript(std::vector<TimedCue> cues, ScriptFormat format,
                             std::optional<std::chrono::milliseconds> videoLength = std::nullopt);

// Where the programme's own dialogue is heard, [start, end), found in its
// sound by whoever has it: the check itself does not listen.
struct DialogueStretch
{
    std::chrono::milliseconds start{0};
    std::chrono::milliseconds end{0};
};

// What has been found of a programme's sound: its dialogue, and where the
// sound ends in the programme's own time (past the length its file states
// when that time starts late, as an MPEG-TS recording's does).
struct FoundSound
{
    std::vector<DialogueStretch> dialogue;
    std::chrono::milliseconds end{0};
};

// Less overlap than this with the dialogue is not reported: the dialogue's
// edges are found to within a fifth of a second, and a description may
// start on a line's last breath.
constexpr std::chrono::milliseconds DialogueTolerance{300};

// Adds a problem for each cue whose speech, as long as it is estimated to
// take, would be heard over the programme's dialogue (sorted, not
// overlapping) by more than DialogueTolerance.
void CheckOverDialogue(ScriptCheck &check, const std::vector<DialogueStretch> &dialogue);

// The problems of a timed script held in memory (one being written), found as
// for a file; each problem carries its cue's line field.
std::vector<ScriptProblem> CheckTimedCues(const std::vector<TimedCue> &cues,
                                          std::optional<std::chrono::milliseconds> videoLength = std::nullopt,
                                          const std::vector<DialogueStretch> &dialogue = {});

// The check as text: one line per cue, "start<TAB>end<TAB>text" in seconds,
// then an empty line, then one line per problem, "name:line: sentence",
// then a summary line.
QString CheckReport(const ScriptCheck &check, const QString &name);

// How long the text takes to speak at CheckWordsPerMinute.
std::chrono::milliseconds SpeakingTime(QStringView text);

// Seconds with three decimals: "12.500".
QString SecondsText(std::chrono::milliseconds time);
