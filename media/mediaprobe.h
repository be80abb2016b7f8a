#pragma once

#include <QString>
#include <chrono>

// How long a video or sound file plays, read from the file without playing
// it; waits a few seconds at most. Throws Error("Cannot open file ...") for
// a file that cannot be opened, or Error with GStreamer's reason when its
// length cannot be read.
std::chrono::milliseconds ProbeMediaLength(const QString &path);
