/*
 * Sorts media from scripts by the first 512 bytes, and reads a video's script in two steps: find
 * the track number, then read that track.
 */
#include "app/videoscript.h"

#include "base/error.h"
#include "cue/cuefile.h"
#include "tracks/containertracks.h"
#include "tracks/texttrack.h"

#include <QDir>
#include <QFileInfo>
#include <atomic>

bool IsMediaFile(const QString &path)
{
    return LooksLikeMedia(ReadCueFileHead(path, 512));
}

TimedScript ReadVideoScript(const QString &path)
{
    const std::optional<int> track = ScriptTextTrackFile(path);
    if (!track) {
        throw Error(QStringLiteral("\"%1\" is a video or sound file with no text track that can be read as a script.")
                        .arg(QDir::cleanPath(QFileInfo(path).absoluteFilePath())));
    }
    // Local and const, so it stays false for the whole read.
    const std::atomic<bool> never{false};
    return ReadTextTrack(path, *track, never);
}
