#pragma once

#include "cue/timedcue.h"

#include <QString>
#include <atomic>
#include <chrono>

// How long reading a text track may go without the file moving on before it
// is given up, as a script's read is.
constexpr std::chrono::milliseconds TextTrackStall{10000};

// The cues of a video's text track, by its place among the file's text
// tracks (Matroska, WebM, MP4), as a script: each at its own start and end,
// its text as the voice takes it (tags dropped, references decoded, lines
// joined). The file is demuxed, not decoded, as fast as it can be read.
// Returns nothing more once `stop` is set. Throws Error with the reason when
// the track cannot be read. Blocks: not for the GUI thread.
TimedScript ReadTextTrack(const QString &path, int index, const std::atomic<bool> &stop);
