#pragma once

#include "tracks/mediatrack.h"

#include <QByteArrayView>
#include <QString>
#include <optional>
#include <vector>

// The track list of a video file from its container, Matroska (and WebM) or
// MP4 (and QuickTime), told apart by the file's first bytes whatever its
// name; nullopt for any other file or one whose list cannot be read. Blocks
// on the file: not for the GUI thread.
std::optional<std::vector<MediaTrack>> ReadContainerTracksFile(const QString &path);

// Whether a file's first bytes (a few hundred do) are those of a video or
// sound container (Matroska, MP4 and QuickTime, ASF, AVI and WAV, Ogg, FLAC,
// FLV, MPEG program and transport streams, MP3 with an ID3 tag), which no
// script starts with.
bool LooksLikeMedia(QByteArrayView head);

// The text track of a video read as a script where one is asked for: its
// descriptions, else its first speakable text track, by its place among the
// file's text tracks. Blocks on the file.
std::optional<int> ScriptTextTrackFile(const QString &path);

// The text track spoken in place of a missing script: the file's first
// speakable one marked as descriptions, by its place among its text tracks.
// Blocks on the file as the above.
std::optional<int> DescriptionTextTrackFile(const QString &path);
