#pragma once

#include "cue/scriptformat.h"
#include "cue/timedcue.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <vector>

// A script written out, and what of its cues the format could not hold:
// one sentence for each kind of thing lost, in the order first met.
struct WrittenScript
{
    QByteArray bytes;
    QStringList losses;
};

// "[00:01.26]text" lines (minutes.seconds), in the locale's encoding.
WrittenScript WriteLineScript(const std::vector<TimedCue> &cues);
// WebVTT, with <v> for a character and <lang> for a language.
WrittenScript WriteWebVtt(const std::vector<TimedCue> &cues);
// SRT, UTF-8.
WrittenScript WriteSrt(const std::vector<TimedCue> &cues);
// A DAPT document: one <div> per cue. Clips are named relative to the
// folder of outputPath where they lie in or below it, and carried inside
// the document where they do not.
WrittenScript WriteDapt(const std::vector<TimedCue> &cues, const QString &outputPath);

// The writer of that format.
WrittenScript WriteScript(const std::vector<TimedCue> &cues, ScriptFormat format, const QString &outputPath);
