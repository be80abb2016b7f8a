#pragma once

#include <QString>

// Names the described mix in a finished Matroska or WebM file, which
// GStreamer 1.22's muxers cannot: the first sound track becomes "Audio
// description", in the programme's language, the default one (the
// programme's own sound tracks no longer are), and in Matroska is flagged
// for visually impaired viewers (FlagVisualImpaired; WebM has no such
// element). Done with mkvtoolnix's mkvpropedit, in place.
//
// Returns a warning when mkvpropedit is not installed: the file is whole
// without the names, so the render goes on. Throws Error when it fails on
// the file.
QString NameMixTrack(const QString &path, bool matroska, const QString &language);
