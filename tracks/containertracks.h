#pragma once

#include "tracks/mediatrack.h"

#include <QString>
#include <optional>
#include <vector>

// The track list of a video file from its container, Matroska (and WebM) or
// MP4 (and QuickTime), told apart by the file's first bytes whatever its
// name; nullopt for any other file or one whose list cannot be read. Blocks
// on the file: not for the GUI thread.
std::optional<std::vector<MediaTrack>> ReadContainerTracksFile(const QString &path);

// The text track spoken in place of a missing script: the file's first
// speakable one marked as descriptions, by its place among its text tracks.
// Blocks on the file as the above.
std::optional<int> DescriptionTextTrackFile(const QString &path);
