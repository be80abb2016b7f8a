#pragma once

#include "tracks/mediatrack.h"

#include <QByteArrayView>
#include <QString>
#include <optional>
#include <vector>

// The track list at the head of a Matroska or WebM file (its Segment's
// Tracks element), read without GStreamer: GStreamer 1.22's demuxer does not
// pass on the flags for audio description and for text descriptions.

// How much of a file's head is read for its tracks: mkvmerge and ffmpeg put
// them within the first kilobytes; a file with more before them is not read.
constexpr qsizetype MatroskaHeadLimit = 4 * 1024 * 1024;

// From the file's first bytes: nullopt when they are not a Matroska file or
// hold no complete track list. Never reads outside `head`, whatever the
// sizes written in it say.
std::optional<std::vector<MediaTrack>> ReadMatroskaTracks(QByteArrayView head);

// The same from the file, reading at most MatroskaHeadLimit bytes; nullopt
// also when it cannot be opened. Blocks on the file: not for the GUI thread.
std::optional<std::vector<MediaTrack>> ReadMatroskaTracksFile(const QString &path);
