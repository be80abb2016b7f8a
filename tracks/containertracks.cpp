#include "tracks/containertracks.h"

#include "tracks/matroskatracks.h"
#include "tracks/mp4tracks.h"

#include <QFile>
#include <QFileInfo>

std::optional<std::vector<MediaTrack>> ReadContainerTracksFile(const QString &path)
{
    QFile file(path);
    // A pipe or a device would hold the read.
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // Matroska's EBML header; anything else may be an MP4 file, whose reader
    // knows its first box.
    if (file.read(4) == QByteArray("\x1A\x45\xDF\xA3", 4))
        return ReadMatroskaTracksFile(path);
    return ReadMp4TracksFile(path);
}

std::optional<int> DescriptionTextTrackFile(const QString &path)
{
    const std::optional<std::vector<MediaTrack>> tracks = ReadContainerTracksFile(path);
    if (!tracks)
        return std::nullopt;
    return DescriptionTextTrack(TracksOfKind(*tracks, MediaTrack::Kind::Text));
}
