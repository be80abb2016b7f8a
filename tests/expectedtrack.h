#pragma once

#include "tracks/mediatrack.h"

// A track as a reader should list it, for comparing with what it read.
inline MediaTrack ExpectedTrack(int number, MediaTrack::Kind kind,
                                const char *codec, const char *language,
                                const char *name, bool isDefault) {
  MediaTrack track;
  track.number = number;
  track.kind = kind;
  track.codec = QString::fromLatin1(codec);
  track.language = QString::fromLatin1(language);
  track.name = QString::fromUtf8(name);
  track.isDefault = isDefault;
  return track;
}
