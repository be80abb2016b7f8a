#pragma once

#include "cue/timedcue.h"

#include <QString>

// A video given where a script is asked for (--check, --convert): the video's
// own text track is read as the script.

// Whether the file is a video or sound file rather than a script, by its
// first bytes, read as a script is: bounded on a share that stops answering,
// throwing Error as ReadCueFile does for a file that cannot be read.
bool IsMediaFile(const QString &path);

// The cues of the video's text track of descriptions, else of its first
// speakable text track. Throws Error when it has none, or it cannot be read.
// Blocks: not for the GUI thread.
TimedScript ReadVideoScript(const QString &path);
