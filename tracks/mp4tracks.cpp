#include "tracks/mp4tracks.h"

#include <QFile>
#include <QFileInfo>

#include <zlib.h>

#include <iterator>
#include <limits>
#include <utility>

namespace {

constexpr quint32 FourCc(const char (&code)[5])
{
    return quint32(uchar(code[0])) << 24 | quint32(uchar(code[1])) << 16 | quint32(uchar(code[2])) << 8
        | quint32(uchar(code[3]));
}

// A file whose first boxes are not these is no MP4 or QuickTime file.
bool IsTopLevelType(quint32 type)
{
    for (quint32 known : {FourCc("ftyp"), FourCc("moov"), FourCc("mdat"), FourCc("free"), FourCc("skip"),
                          FourCc("wide"), FourCc("pnot")}) {
        if (type == known)
            return true;
    }
    return false;
}

// A file of nothing but tiny boxes would otherwise be walked to its end.
constexpr int TopLevelBoxLimit = 4096;

quint32 Be32(QByteArrayView bytes, qsizetype at)
{
    return quint32(uchar(bytes[at])) << 24 | quint32(uchar(bytes[at + 1])) << 16
        | quint32(uchar(bytes[at + 2])) << 8 | quint32(uchar(bytes[at + 3]));
}

quint16 Be16(QByteArrayView bytes, qsizetype at)
{
    return quint16(uchar(bytes[at]) << 8 | uchar(bytes[at + 1]));
}

// A box's head as written: 32-bit size and type, then a 64-bit size when the
// first is 1; a size of 0 runs to the end of what holds the box.
struct BoxHead
{
    quint32 type = 0;
    qsizetype headSize = 8;
    quint64 size = 0; // head included
};

// The head at the start of `bytes`, with `room` bytes left in what holds it;
// nullopt when it is not whole or its size is smaller than itself. A size
// past `room` is left for the caller to judge.
std::optional<BoxHead> ReadBoxHead(QByteArrayView bytes, quint64 room)
{
    if (bytes.size() < 8 || room < 8)
        return std::nullopt;
    BoxHead head;
    head.type = Be32(bytes, 4);
    head.size = Be32(bytes, 0);
    if (head.size == 1) {
        if (bytes.size() < 16 || room < 16)
            return std::nullopt;
        head.size = quint64(Be32(bytes, 8)) << 32 | Be32(bytes, 12);
        head.headSize = 16;
    } else if (head.size == 0) {
        head.size = room;
    }
    if (head.size < quint64(head.headSize))
        return std::nullopt;
    return head;
}

// One box found in the bytes: its type and where its contents lie.
struct Box
{
    quint32 type = 0;
    qsizetype begin = 0;
    qsizetype end = 0;
};

// The boxes inside [begin, end) of `bytes`, one after another. A box that
// runs past the end stops the walk, and is marked as such, unless `clipped`
// lets it run to the end (a movie box cut short by the read).
class BoxWalk
{
public:
    BoxWalk(QByteArrayView bytes, qsizetype begin, qsizetype end) : m_bytes(bytes), m_pos(begin), m_end(end) {}

    std::optional<Box> next(bool clipped = false)
    {
        if (m_pos >= m_end)
            return std::nullopt;
        const std::optional<BoxHead> head
            = ReadBoxHead(m_bytes.sliced(m_pos, m_end - m_pos), quint64(m_end - m_pos));
        if (!head) {
            m_broken = true;
            return std::nullopt;
        }
        Box box;
        box.type = head->type;
        box.begin = m_pos + head->headSize;
        if (head->size > quint64(m_end - m_pos)) {
            if (!clipped) {
                m_broken = true;
                return std::nullopt;
            }
            box.end = m_end;
        } else {
            box.end = m_pos + qsizetype(head->size);
        }
        m_pos = box.end;
        return box;
    }

    // Whether the walk stopped at a box that is not whole.
    bool broken() const { return m_broken; }

private:
    QByteArrayView m_bytes;
    qsizetype m_pos;
    qsizetype m_end;
    bool m_broken = false;
};

// A box's contents, read only where they are.
class Contents
{
public:
    Contents(QByteArrayView bytes, const Box &box) : m_data(bytes.sliced(box.begin, box.end - box.begin)) {}

    bool has(qsizetype at, qsizetype count) const { return at >= 0 && count >= 0 && m_data.size() - at >= count; }
    quint32 be32(qsizetype at) const { return has(at, 4) ? Be32(m_data, at) : 0; }
    quint16 be16(qsizetype at) const { return has(at, 2) ? Be16(m_data, at) : 0; }
    quint64 be64(qsizetype at) const { return has(at, 8) ? quint64(Be32(m_data, at)) << 32 | Be32(m_data, at + 4) : 0; }
    uchar byte(qsizetype at) const { return has(at, 1) ? uchar(m_data[at]) : 0; }
    // From `at` to a NUL or the end; `at` is moved past the NUL.
    QByteArrayView string(qsizetype &at) const
    {
        if (!has(at, 0))
            return {};
        QByteArrayView rest = m_data.sliced(at);
        const qsizetype nul = rest.indexOf('\0');
        if (nul >= 0)
            rest = rest.first(nul);
        at += rest.size() + 1;
        return rest;
    }
    QByteArrayView from(qsizetype at) const { return has(at, 0) ? m_data.sliced(at) : QByteArrayView(); }

private:
    QByteArrayView m_data;
};

QString FourCcText(quint32 code)
{
    const char text[4] = {char(code >> 24), char(code >> 16), char(code >> 8), char(code)};
    return QString::fromLatin1(text, 4);
}

QString Utf8(QByteArrayView bytes)
{
    while (!bytes.isEmpty() && bytes.back() == '\0')
        bytes.chop(1);
    return QString::fromUtf8(bytes).trimmed();
}

// mdhd's language: three letters of ISO 639-2/T in five bits each, or in
// QuickTime files below 0x400 a Macintosh language code.
QString PackedLanguage(quint16 packed)
{
    static const char *const macintosh[] = {"eng", "fra", "deu", "ita", "nld", "swe", "spa", "dan", "por", "nor",
                                            "heb", "jpn", "ara", "fin", "ell", "isl", "mlt", "tur", "hrv", "zho"};
    if (packed < 0x400)
        return packed < std::size(macintosh) ? QString::fromLatin1(macintosh[packed]) : QStringLiteral("und");
    QString code;
    for (int shift : {10, 5, 0}) {
        const int letter = (packed >> shift & 0x1F) + 0x60;
        if (letter < 'a' || letter > 'z')
            return QStringLiteral("und");
        code += QChar(letter);
    }
    return code;
}

// hdlr's name is the track's title for some writers (MP4Box), and the
// writing library's own name for others ("SoundHandler", "Core Media Video").
QString HandlerTitle(QByteArrayView name)
{
    // QuickTime writes it as a counted string.
    if (!name.isEmpty()) {
        const qsizetype count = uchar(name[0]);
        if (count == name.size() - 1 || count == name.size() - 2)
            name = name.sliced(1, count);
    }
    const qsizetype nul = name.indexOf('\0');
    const QString title = Utf8(nul >= 0 ? name.first(nul) : name);
    for (const char *generic : {"handler", "core media", "iso media"}) {
        if (title.contains(QLatin1String(generic), Qt::CaseInsensitive))
            return {};
    }
    return title;
}

// A movie's or a track's length (mvhd, mdhd), in units of its timescale.
struct Length
{
    quint64 timescale = 0;
    quint64 duration = 0;
};

Length ReadLength(const Contents &contents)
{
    // Version 1 has 64-bit times and duration.
    if (contents.byte(0) == 1)
        return {contents.be32(20), contents.be64(24)};
    return {contents.be32(12), contents.be32(16)};
}

// qtdemux skips a track that lasts less than a fifth of the movie, taking it
// for a trailer's preview picture, and numbers its pads without it; but not
// in a fragmented file, whose movie box may say any length.
bool QtdemuxSkips(const Length &movie, const Length &track)
{
    if (movie.duration == quint64(std::numeric_limits<qint64>::max())
        || track.duration == quint64(std::numeric_limits<qint32>::max()))
        return false;
    // Its arithmetic, overflow and all.
    const quint64 movieSpan = track.timescale * movie.duration;
    const quint64 trackSpan = movie.timescale * track.duration;
    return movieSpan != 0 && trackSpan * 10 / movieSpan < 2;
}

// What a track's kind boxes (ISO 14496-12, trak/udta/kind) say of it.
struct Kinds
{
    bool described = false;
    bool captions = false;

    void add(QByteArrayView scheme, QByteArrayView value)
    {
        if (scheme == "urn:mpeg:dash:role:2011") {
            described = described || value == "description";
            captions = captions || value == "caption";
        } else if (scheme == "about:html-kind") {
            described = described || value == "descriptions" || value == "main-desc" || value == "description";
            captions = captions || value == "captions";
        }
    }
};

class TrakReader
{
public:
    explicit TrakReader(QByteArrayView bytes) : m_bytes(bytes) {}

    // nullopt when a box inside it is not whole.
    std::optional<MediaTrack> read(const Box &trak)
    {
        m_track = MediaTrack();
        m_track.language = QStringLiteral("und");
        m_title.clear();
        m_handlerTitle.clear();
        m_bcp47.clear();
        m_kinds = Kinds();
        m_length = Length();
        if (!walk(trak, &TrakReader::trakChild))
            return std::nullopt;
        m_track.name = m_title.isEmpty() ? m_handlerTitle : m_title;
        if (!m_bcp47.isEmpty())
            m_track.language = m_bcp47;
        if (m_kinds.described) {
            if (m_track.kind == MediaTrack::Kind::Text)
                m_track.textDescriptions = true;
            else
                m_track.visualImpaired = true;
        }
        m_track.hearingImpaired = m_kinds.captions;
        return m_track;
    }

    // The length its mdhd gave, for the track last read.
    Length length() const { return m_length; }

private:
    using Visit = bool (TrakReader::*)(const Box &);

    bool walk(const Box &parent, Visit visit)
    {
        BoxWalk walk(m_bytes, parent.begin, parent.end);
        while (const std::optional<Box> child = walk.next()) {
            if (!(this->*visit)(*child))
                return false;
        }
        return !walk.broken();
    }

    bool trakChild(const Box &box)
    {
        if (box.type == FourCc("tkhd"))
            readTrackHeader(Contents(m_bytes, box));
        else if (box.type == FourCc("mdia"))
            return walk(box, &TrakReader::mdiaChild);
        else if (box.type == FourCc("udta"))
            return walk(box, &TrakReader::udtaChild);
        return true;
    }

    bool mdiaChild(const Box &box)
    {
        const Contents contents(m_bytes, box);
        if (box.type == FourCc("mdhd")) {
            m_length = ReadLength(contents);
            // The language follows the times and the duration.
            const qsizetype at = contents.byte(0) == 1 ? 32 : 20;
            if (contents.has(at, 2))
                m_track.language = PackedLanguage(contents.be16(at) & 0x7FFF);
        } else if (box.type == FourCc("hdlr")) {
            readHandler(contents);
        } else if (box.type == FourCc("elng")) {
            qsizetype at = 4;
            m_bcp47 = QString::fromLatin1(contents.string(at)).trimmed();
        } else if (box.type == FourCc("minf")) {
            return walk(box, &TrakReader::minfChild);
        }
        return true;
    }

    bool minfChild(const Box &box)
    {
        if (box.type == FourCc("stbl"))
            return walk(box, &TrakReader::stblChild);
        return true;
    }

    bool stblChild(const Box &box)
    {
        // stsd: version and flags, the entry count, then each sample entry as
        // a box of its own, whose type names the codec.
        const Contents contents(m_bytes, box);
        if (box.type == FourCc("stsd") && contents.be32(4) > 0 && contents.has(8, 8))
            m_track.codec = FourCcText(contents.be32(12));
        return true;
    }

    bool udtaChild(const Box &box)
    {
        const Contents contents(m_bytes, box);
        if (box.type == FourCc("name")) {
            // As ffmpeg writes a stream's title: the bare text.
            m_title = Utf8(contents.from(0));
        } else if (box.type == FourCc("kind")) {
            // "\0\0\0\0urn:mpeg:dash:role:2011\0description\0"
            qsizetype at = 4;
            const QByteArrayView scheme = contents.string(at);
            const QByteArrayView value = contents.string(at);
            m_kinds.add(scheme, value);
        }
        return true;
    }

    void readTrackHeader(const Contents &contents)
    {
        // Version 1 has 64-bit creation and modification times.
        const qsizetype at = contents.byte(0) == 1 ? 20 : 12;
        if (contents.has(at, 4))
            m_track.number = int(contents.be32(at) & 0x7FFFFFFF);
        // The enabled flag: the track plays unless another is chosen.
        m_track.isDefault = contents.byte(3) & 1;
    }

    void readHandler(const Contents &contents)
    {
        // Version and flags, QuickTime's component type, the handler type,
        // twelve reserved bytes, the name.
        const quint32 type = contents.be32(8);
        if (type == FourCc("vide"))
            m_track.kind = MediaTrack::Kind::Video;
        else if (type == FourCc("soun"))
            m_track.kind = MediaTrack::Kind::Audio;
        // qtdemux 1.22 numbers a subtitle pad for each of these, pictures
        // (subp) and CEA-608 captions (clcp) included.
        else if (type == FourCc("text") || type == FourCc("sbtl") || type == FourCc("subt") || type == FourCc("subp")
                 || type == FourCc("clcp"))
            m_track.kind = MediaTrack::Kind::Text;
        else
            m_track.kind = MediaTrack::Kind::Other;
        m_handlerTitle = HandlerTitle(contents.from(24));
    }

    QByteArrayView m_bytes;
    MediaTrack m_track;
    QString m_title;
    QString m_handlerTitle;
    QString m_bcp47;
    Kinds m_kinds;
    Length m_length;
};

std::vector<MediaTrack> ReadMovie(QByteArrayView bytes, const Box &moov, bool inflated = false);

// A compressed movie box (QuickTime's cmov: dcom names the method, cmvd holds
// the inflated size and the zlib stream): the movie box it holds, or nothing
// for another method, a size over the limit or a stream that does not
// inflate to exactly that size.
QByteArray InflatedMovie(QByteArrayView bytes, const Box &cmov)
{
    bool zlib = false;
    std::optional<Box> data;
    BoxWalk walk(bytes, cmov.begin, cmov.end);
    while (const std::optional<Box> child = walk.next()) {
        if (child->type == FourCc("dcom"))
            zlib = Contents(bytes, *child).be32(0) == FourCc("zlib");
        else if (child->type == FourCc("cmvd"))
            data = child;
    }
    if (!zlib || !data)
        return {};
    const Contents contents(bytes, *data);
    const quint32 size = contents.be32(0);
    const QByteArrayView stream = contents.from(4);
    if (size < 8 || size > quint64(Mp4MovieLimit) || stream.isEmpty())
        return {};
    // Never more than the size it claims: a stream that inflates further
    // is refused, not followed.
    QByteArray movie(qsizetype(size), Qt::Uninitialized);
    uLongf length = size;
    uLong used = uLong(stream.size());
    if (uncompress2(reinterpret_cast<Bytef *>(movie.data()), &length,
                    reinterpret_cast<const Bytef *>(stream.data()), &used)
            != Z_OK
        || length != size)
        return {};
    return movie;
}

std::vector<MediaTrack> ReadMovie(QByteArrayView bytes, const Box &moov, bool inflated)
{
    std::vector<std::pair<MediaTrack, Length>> read;
    Length movie;
    bool fragmented = false;
    TrakReader reader(bytes);
    BoxWalk walk(bytes, moov.begin, moov.end);
    while (const std::optional<Box> child = walk.next()) {
        if (child->type == FourCc("mvhd")) {
            movie = ReadLength(Contents(bytes, *child));
        } else if (child->type == FourCc("mvex")) {
            fragmented = true;
        } else if (child->type == FourCc("cmov") && !inflated) {
            // The whole movie is inside; a compressed one inside it is not
            // followed.
            const QByteArray movie = InflatedMovie(bytes, *child);
            BoxWalk inner(movie, 0, movie.size());
            const std::optional<Box> box = inner.next();
            return box && box->type == FourCc("moov") ? ReadMovie(movie, *box, true) : std::vector<MediaTrack>{};
        } else if (child->type == FourCc("trak")) {
            std::optional<MediaTrack> track = reader.read(*child);
            if (!track)
                break;
            read.emplace_back(std::move(*track), reader.length());
        }
    }
    std::vector<MediaTrack> tracks;
    for (auto &[track, length] : read) {
        if (fragmented || !QtdemuxSkips(movie, length))
            tracks.push_back(std::move(track));
    }
    return tracks;
}

} // namespace

std::optional<std::vector<MediaTrack>> ReadMp4Tracks(QByteArrayView bytes)
{
    BoxWalk walk(bytes, 0, bytes.size());
    for (int count = 0; count < TopLevelBoxLimit; ++count) {
        // Only the movie box may run past the bytes: they may be its head.
        const std::optional<Box> box = walk.next(true);
        if (!box || (count == 0 && !IsTopLevelType(box->type)))
            return std::nullopt;
        if (box->type == FourCc("moov"))
            return ReadMovie(bytes, *box);
    }
    return std::nullopt;
}

std::optional<std::vector<MediaTrack>> ReadMp4TracksFile(const QString &path)
{
    QFile file(path);
    // A pipe or a device would hold the read.
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const qint64 fileSize = file.size();
    qint64 pos = 0;
    for (int count = 0; count < TopLevelBoxLimit && pos < fileSize; ++count) {
        if (!file.seek(pos))
            return std::nullopt;
        const std::optional<BoxHead> head = ReadBoxHead(file.read(16), quint64(fileSize - pos));
        if (!head || (count == 0 && !IsTopLevelType(head->type)))
            return std::nullopt;
        if (head->type == FourCc("moov")) {
            if (!file.seek(pos))
                return std::nullopt;
            return ReadMp4Tracks(file.read(qint64(qMin<quint64>(head->size, Mp4MovieLimit))));
        }
        // A size past the end: a file cut short before its movie box.
        if (head->size > quint64(fileSize - pos))
            return std::nullopt;
        pos += qint64(head->size);
    }
    return std::nullopt;
}
