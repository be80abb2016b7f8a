#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

// Names the described mix in a finished MP4 file, which GStreamer 1.22's
// qtmux cannot: it writes every sound track with the handler name
// "SoundHandler", language "und" and enabled. The first sound track (the
// mix) becomes "Audio description" (its handler name and a track title in
// its user data, where ffmpeg and mkvtoolnix read one), in the programme's
// language, with the DASH role "description" in a kind box (which players
// read as audio description), and the one enabled track of its alternate
// group, so that players start with it and offer the programme's own
// tracks as alternatives.
//
// The movie box is rewritten alone: in place when it is the file's last
// box, otherwise the old one becomes a free box and the new one is appended,
// so no sample moves and no chunk offset changes. Throws Error when the file
// is not an MP4 file it can read.
void NameMp4MixTrack(const QString &path, const QString &language);

// The same on the movie box itself (header included): returns the rewritten
// box. Throws Error when it holds no sound track or a box overruns its
// parent.
QByteArray NamedMixMovie(QByteArrayView moov, const QString &language);
