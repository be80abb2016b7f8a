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

bool LooksLikeMedia(QByteArrayView head)
{
    const auto at = [head](qsizetype offset, QByteArrayView bytes) {
        return head.size() >= offset + bytes.size() && head.sliced(offset, bytes.size()) == bytes;
    };
    // An MPEG transport stream: a sync byte every 188.
    if (head.size() >= 377 && head[0] == 0x47 && head[188] == 0x47 && head[376] == 0x47)
        return true;
    static const QByteArrayView starts[] = {
        QByteArrayView("\x1A\x45\xDF\xA3", 4),                   // Matroska, WebM
        QByteArrayView("\x30\x26\xB2\x75\x8E\x66\xCF\x11", 8),   // ASF: WMV, WMA
        QByteArrayView("\x00\x00\x01\xBA", 4),                   // MPEG program stream
        "OggS", "fLaC", "FLV\x01"};
    for (const QByteArrayView start : starts) {
        if (at(0, start))
            return true;
    }
    if (at(0, "RIFF") && (at(8, "AVI ") || at(8, "WAVE")))
        return true;
    // MP3 with its ID3v2 tag (version 2 to 4).
    if (at(0, "ID3") && head.size() > 3 && head[3] >= 2 && head[3] <= 4)
        return true;
    // MP4 and QuickTime: a box's type after its size, which for any box but
    // the first of an MP4 file is not text ("The free..." is).
    if (at(4, "ftyp"))
        return true;
    for (const char *box : {"moov", "mdat", "wide", "free", "skip"}) {
        if (head.size() > 0 && head[0] == 0 && at(4, box))
            return true;
    }
    return false;
}

namespace {

// The file's text tracks; none where its track list cannot be read.
std::vector<MediaTrack> TextTracksFile(const QString &path)
{
    const std::optional<std::vector<MediaTrack>> tracks = ReadContainerTracksFile(path);
    return tracks ? TracksOfKind(*tracks, MediaTrack::Kind::Text) : std::vector<MediaTrack>();
}

} // namespace

std::optional<int> ScriptTextTrackFile(const QString &path)
{
    const std::vector<MediaTrack> texts = TextTracksFile(path);
    if (const std::optional<int> descriptions = DescriptionTextTrack(texts))
        return descriptions;
    for (int i = 0; i < int(texts.size()); ++i) {
        if (IsSpeakableText(texts[std::size_t(i)]))
            return i;
    }
    return std::nullopt;
}

std::optional<int> DescriptionTextTrackFile(const QString &path)
{
    return DescriptionTextTrack(TextTracksFile(path));
}
