#pragma once

#include "tracks/mediatrack.h"

#include <QByteArrayView>
#include <QString>
#include <optional>
#include <vector>

// The track list of an MP4 or QuickTime file (.mp4, .m4v, .mov, .m4a): its
// movie box (moov) read without GStreamer, which in 1.22 passes on neither a
// track's kind boxes (audio description, text descriptions, captions) nor
// its title. The tracks come in the order of the movie's trak boxes, the
// order in which qtdemux numbers its pads.

// How much of a movie box is read: a long film's sample tables make it
// megabytes, and the tracks whose trak boxes lie past this are not listed.
constexpr qsizetype Mp4MovieLimit = 16 * 1024 * 1024;

// From bytes that begin at one of the file's top-level boxes: the whole file,
// its head, or its movie box alone. nullopt when they do not begin like an
// MP4 file, or hold no movie box. A movie box cut short (by the end of the
// bytes or a size that runs past them) gives the tracks whose boxes lie whole
// before the cut; so does a damaged trak box, ending the list. Never reads
// outside `bytes`, whatever the sizes written in it say. A compressed movie
// box (QuickTime's cmov, zlib) is inflated, up to Mp4MovieLimit bytes.
std::optional<std::vector<MediaTrack>> ReadMp4Tracks(QByteArrayView bytes);

// The same from the file: its top-level boxes are walked by their sizes,
// however far the movie box lies (after the media data, at the end, as a
// camera writes it), and only the movie box is read, at most Mp4MovieLimit
// bytes of it. nullopt also when it cannot be opened. Blocks on the file:
// not for the GUI thread.
std::optional<std::vector<MediaTrack>> ReadMp4TracksFile(const QString &path);
