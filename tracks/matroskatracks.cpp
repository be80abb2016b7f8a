#include "tracks/matroskatracks.h"

#include <QFile>
#include <QFileInfo>

namespace {

// Element ids, RFC 9559 (Matroska).
enum : quint32 {
    EbmlHeaderId = 0x1A45DFA3,
    SegmentId = 0x18538067,
    TracksId = 0x1654AE6B,
    ClusterId = 0x1F43B675,
    TrackEntryId = 0xAE,
    TrackNumberId = 0xD7,
    TrackTypeId = 0x83,
    CodecIdId = 0x86,
    NameId = 0x536E,
    LanguageId = 0x22B59C,
    LanguageBcp47Id = 0x22B59D,
    FlagDefaultId = 0x88,
    FlagHearingImpairedId = 0x55AB,
    FlagVisualImpairedId = 0x55AC,
    FlagTextDescriptionsId = 0x55AD,
};

// TrackType values.
enum : quint64 { VideoType = 1, AudioType = 2, SubtitleType = 0x11 };

// One element: its id and where its data lies in the bytes read. An element
// of unknown size runs to the end of its parent.
struct Element
{
    quint32 id = 0;
    qsizetype begin = 0;
    qsizetype end = 0;
};

class EbmlReader
{
public:
    explicit EbmlReader(QByteArrayView data) : m_data(data) {}

    // The element at pos, with pos moved to its data; nullopt when its head
    // is not whole before `limit` or its data would run past it (unless
    // clipped, when it runs to `limit` however large or unknown its size).
    std::optional<Element> element(qsizetype &pos, qsizetype limit, bool clipped = false) const
    {
        const std::optional<quint64> id = vint(pos, limit, true);
        if (!id)
            return std::nullopt;
        bool unknown = false;
        const std::optional<quint64> size = vint(pos, limit, false, &unknown);
        if (!size)
            return std::nullopt;
        Element found;
        found.id = quint32(*id);
        found.begin = pos;
        if (unknown || *size > quint64(limit - pos)) {
            if (!clipped)
                return std::nullopt;
            found.end = limit;
        } else {
            found.end = pos + qsizetype(*size);
        }
        return found;
    }

    quint64 unsignedValue(const Element &element) const
    {
        quint64 value = 0;
        // More than 8 bytes is no valid unsigned integer; its low bytes are kept.
        for (qsizetype i = element.begin; i < element.end; ++i)
            value = value << 8 | uchar(m_data[i]);
        return value;
    }

    // Strings may be padded with NULs.
    QString text(const Element &element) const
    {
        QByteArrayView bytes = m_data.sliced(element.begin, element.end - element.begin);
        const qsizetype nul = bytes.indexOf('\0');
        if (nul >= 0)
            bytes = bytes.first(nul);
        return QString::fromUtf8(bytes);
    }

private:
    // A variable-length integer: an id keeps its length marker, a size
    // loses it; a size of all ones is unknown.
    std::optional<quint64> vint(qsizetype &pos, qsizetype limit, bool isId, bool *unknown = nullptr) const
    {
        if (pos >= limit)
            return std::nullopt;
        const uchar first = uchar(m_data[pos]);
        int length = 1;
        while (length <= 8 && !(first & (0x80 >> (length - 1))))
            ++length;
        if (length > (isId ? 4 : 8) || limit - pos < length)
            return std::nullopt;
        quint64 value = isId ? first : first & (0xFF >> length);
        bool allOnes = value == quint64(0xFF >> length);
        for (int i = 1; i < length; ++i) {
            const uchar byte = uchar(m_data[pos + i]);
            value = value << 8 | byte;
            allOnes = allOnes && byte == 0xFF;
        }
        pos += length;
        if (unknown)
            *unknown = allOnes;
        return value;
    }

    QByteArrayView m_data;
};

std::optional<MediaTrack> ReadTrackEntry(const EbmlReader &reader, const Element &entry)
{
    MediaTrack track;
    // The spec's default for a track that names no language.
    track.language = QStringLiteral("eng");
    QString bcp47;
    for (qsizetype pos = entry.begin; pos < entry.end;) {
        const std::optional<Element> child = reader.element(pos, entry.end);
        if (!child)
            return std::nullopt;
        pos = child->end;
        switch (child->id) {
        case TrackNumberId:
            track.number = int(reader.unsignedValue(*child) & 0x7FFFFFFF);
            break;
        case TrackTypeId: {
            const quint64 type = reader.unsignedValue(*child);
            track.kind = type == VideoType      ? MediaTrack::Kind::Video
                         : type == AudioType    ? MediaTrack::Kind::Audio
                         : type == SubtitleType ? MediaTrack::Kind::Text
                                                : MediaTrack::Kind::Other;
            break;
        }
        case CodecIdId:
            track.codec = reader.text(*child);
            break;
        case NameId:
            track.name = reader.text(*child).trimmed();
            break;
        case LanguageId:
            track.language = reader.text(*child);
            break;
        case LanguageBcp47Id:
            bcp47 = reader.text(*child);
            break;
        case FlagDefaultId:
            track.isDefault = reader.unsignedValue(*child) != 0;
            break;
        case FlagHearingImpairedId:
            track.hearingImpaired = reader.unsignedValue(*child) != 0;
            break;
        case FlagVisualImpairedId:
            track.visualImpaired = reader.unsignedValue(*child) != 0;
            break;
        case FlagTextDescriptionsId:
            track.textDescriptions = reader.unsignedValue(*child) != 0;
            break;
        default:
            break;
        }
    }
    // LanguageBCP47, where present, is the one to follow.
    if (!bcp47.isEmpty())
        track.language = bcp47;
    return track;
}

std::optional<std::vector<MediaTrack>> ReadTracks(const EbmlReader &reader, const Element &tracks)
{
    std::vector<MediaTrack> found;
    for (qsizetype pos = tracks.begin; pos < tracks.end;) {
        const std::optional<Element> child = reader.element(pos, tracks.end);
        if (!child)
            return std::nullopt;
        pos = child->end;
        if (child->id != TrackEntryId)
            continue;
        std::optional<MediaTrack> track = ReadTrackEntry(reader, *child);
        if (!track)
            return std::nullopt;
        found.push_back(std::move(*track));
    }
    return found;
}

} // namespace

std::optional<std::vector<MediaTrack>> ReadMatroskaTracks(QByteArrayView head)
{
    const EbmlReader reader(head);
    qsizetype pos = 0;
    const std::optional<Element> header = reader.element(pos, head.size());
    if (!header || header->id != EbmlHeaderId)
        return std::nullopt;
    pos = header->end;
    // A Segment still being written, or streamed, has an unknown size; one
    // larger than the head read runs past it. Either way only the head is
    // walked, and the Tracks element must lie whole within it.
    const std::optional<Element> segment = reader.element(pos, head.size(), true);
    if (!segment || segment->id != SegmentId)
        return std::nullopt;
    while (pos < head.size()) {
        qsizetype at = pos;
        const std::optional<Element> child = reader.element(at, head.size());
        if (!child || child->id == ClusterId)
            return std::nullopt;
        if (child->id == TracksId)
            return ReadTracks(reader, *child);
        pos = child->end;
    }
    return std::nullopt;
}

std::optional<std::vector<MediaTrack>> ReadMatroskaTracksFile(const QString &path)
{
    QFile file(path);
    // A pipe or a device would hold the read.
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return ReadMatroskaTracks(file.read(MatroskaHeadLimit));
}
