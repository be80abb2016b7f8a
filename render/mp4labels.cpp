#include "render/mp4labels.h"

#include "base/error.h"

#include <QFile>
#include <QLocale>
#include <QtEndian>
#include <algorithm>
#include <vector>

namespace {

// A movie box is a few megabytes even for a long film; more is not ours.
constexpr qint64 MovieLimit = 256 * 1024 * 1024;
const QByteArray MixName = QByteArrayLiteral("Audio description");
// ISO/IEC 23009-1's role scheme, which the kind box of ISO/IEC 14496-12
// names and ffmpeg reads as "visual impaired, descriptions".
const QByteArray RoleScheme = QByteArrayLiteral("urn:mpeg:dash:role:2011");
const QByteArray RoleDescription = QByteArrayLiteral("description");

[[noreturn]] void Unreadable(const QString &why)
{
    throw Error(QStringLiteral("The written MP4 file cannot be read back to name its tracks: %1.").arg(why));
}

// A box of the movie: the containers on the way to what is changed are
// opened, everything else is kept as its bytes.
struct Box
{
    QByteArray type;
    QByteArray body; // without the header; empty for an opened container
    std::vector<Box> children;
    bool opened = false;

    Box *child(const char *name)
    {
        for (Box &box : children) {
            if (box.type == name)
                return &box;
        }
        return nullptr;
    }

    QByteArray bytes() const
    {
        QByteArray content = body;
        for (const Box &box : children)
            content += box.bytes();
        QByteArray header(8, '\0');
        qToBigEndian<quint32>(quint32(8 + content.size()), header.data());
        header.replace(4, 4, type);
        return header + content;
    }
};

bool Opened(const QByteArray &type, const QByteArray &parent)
{
    return type == "moov" || type == "trak" || type == "mdia" || (type == "udta" && parent == "trak");
}

std::vector<Box> Children(QByteArrayView data, const QByteArray &parent)
{
    std::vector<Box> boxes;
    qsizetype at = 0;
    while (at < data.size()) {
        if (data.size() - at < 8)
            Unreadable(QStringLiteral("a box in %1 is cut short").arg(QString::fromLatin1(parent)));
        quint64 size = qFromBigEndian<quint32>(data.data() + at);
        qsizetype header = 8;
        if (size == 1) {
            if (data.size() - at < 16)
                Unreadable(QStringLiteral("a box in %1 is cut short").arg(QString::fromLatin1(parent)));
            size = qFromBigEndian<quint64>(data.data() + at + 8);
            header = 16;
        } else if (size == 0) {
            size = quint64(data.size() - at); // to the end of its parent
        }
        if (size < quint64(header) || size > quint64(data.size() - at))
            Unreadable(QStringLiteral("a box in %1 overruns it").arg(QString::fromLatin1(parent)));
        Box box;
        box.type = data.sliced(at + 4, 4).toByteArray();
        const QByteArrayView content = data.sliced(at + header, qsizetype(size) - header);
        if (Opened(box.type, parent)) {
            box.opened = true;
            box.children = Children(content, box.type);
        } else {
            box.body = content.toByteArray();
        }
        boxes.push_back(std::move(box));
        at += qsizetype(size);
    }
    return boxes;
}

// A full box's fields start after its version and flags.
void NeedBody(const Box &box, qsizetype size)
{
    if (box.body.size() < size)
        Unreadable(QStringLiteral("its %1 box is cut short").arg(QString::fromLatin1(box.type)));
}

QByteArray HandlerType(Box &track)
{
    Box *media = track.child("mdia");
    Box *handler = media ? media->child("hdlr") : nullptr;
    if (!handler)
        return {};
    NeedBody(*handler, 12);
    return handler->body.mid(8, 4);
}

// ISO 639-2/T, as the media header packs it; empty when Qt does not know it.
QByteArray Iso639T(const QString &language)
{
    const QString code = language.section(u'-', 0, 0).section(u'_', 0, 0).toLower();
    if (code.isEmpty() || code == u"und")
        return {};
    const QLocale::Language known = QLocale::codeToLanguage(code, QLocale::AnyLanguageCode);
    if (known == QLocale::AnyLanguage)
        return {};
    return QLocale::languageToCode(known, QLocale::ISO639Part2T).toLatin1();
}

void SetLanguage(Box &track, const QByteArray &code)
{
    Box *header = track.child("mdia")->child("mdhd");
    if (!header || code.size() != 3)
        return;
    NeedBody(*header, 4);
    const qsizetype at = header->body[0] == 1 ? 4 + 8 + 8 + 4 + 8 : 4 + 4 + 4 + 4 + 4;
    NeedBody(*header, at + 2);
    const quint16 packed = quint16(((code[0] - 0x60) & 0x1f) << 10 | ((code[1] - 0x60) & 0x1f) << 5
                                   | ((code[2] - 0x60) & 0x1f));
    qToBigEndian(packed, header->body.data() + at);
}

void SetHandlerName(Box &track, const QByteArray &name)
{
    Box *handler = track.child("mdia")->child("hdlr");
    // version and flags, pre_defined, handler type, three reserved words
    handler->body.truncate(4 + 4 + 4 + 12);
    handler->body += name + '\0';
}

// Enabled or not, in the sound tracks' alternate group.
void SetEnabled(Box &track, bool enabled, quint16 group)
{
    Box *header = track.child("tkhd");
    if (!header)
        Unreadable(QStringLiteral("a track has no header"));
    NeedBody(*header, 4);
    const qsizetype groupAt = header->body[0] == 1 ? 4 + 8 + 8 + 4 + 4 + 8 + 8 + 2 : 4 + 4 + 4 + 4 + 4 + 4 + 8 + 2;
    NeedBody(*header, groupAt + 2);
    if (enabled)
        header->body[3] = char(header->body[3] | 0x1);
    else
        header->body[3] = char(header->body[3] & ~0x1);
    qToBigEndian(group, header->body.data() + groupAt);
}

void SetUserData(Box &track)
{
    Box *data = track.child("udta");
    if (!data) {
        track.children.push_back(Box{QByteArrayLiteral("udta"), {}, {}, true});
        data = &track.children.back();
    }
    auto &boxes = data->children;
    boxes.erase(std::remove_if(boxes.begin(), boxes.end(),
                               [](const Box &box) { return box.type == "name" || box.type == "kind"; }),
                boxes.end());
    // The title as QuickTime and ffmpeg write it: the bare text.
    data->children.push_back(Box{QByteArrayLiteral("name"), MixName, {}, false});
    data->children.push_back(
        Box{QByteArrayLiteral("kind"), QByteArray(4, '\0') + RoleScheme + '\0' + RoleDescription + '\0', {}, false});
}

} // namespace

QByteArray NamedMixMovie(QByteArrayView moov, const QString &language)
{
    if (moov.size() < 8 || moov.sliced(4, 4) != "moov")
        Unreadable(QStringLiteral("no movie box"));
    std::vector<Box> top = Children(moov, {});
    if (top.size() != 1)
        Unreadable(QStringLiteral("the movie box's size is wrong"));
    Box &movie = top.front();
    std::vector<Box *> sounds;
    for (Box &box : movie.children) {
        if (box.type == "trak" && HandlerType(box) == "soun")
            sounds.push_back(&box);
    }
    if (sounds.empty())
        Unreadable(QStringLiteral("it has no sound track"));
    // The mix is the first sound track; the programme's own follow it as
    // alternatives to it.
    constexpr quint16 SoundGroup = 1;
    for (Box *sound : sounds)
        SetEnabled(*sound, sound == sounds.front(), SoundGroup);
    Box &mix = *sounds.front();
    SetHandlerName(mix, MixName);
    SetLanguage(mix, Iso639T(language));
    SetUserData(mix);
    return movie.bytes();
}

void NameMp4MixTrack(const QString &path, const QString &language)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite))
        Unreadable(file.errorString());
    const qint64 length = file.size();
    qint64 at = 0;
    qint64 movieAt = -1;
    qint64 movieSize = 0;
    while (at + 8 <= length) {
        file.seek(at);
        const QByteArray header = file.read(16);
        if (header.size() < 8)
            Unreadable(file.errorString());
        qint64 size = qFromBigEndian<quint32>(header.constData());
        if (size == 1 && header.size() == 16)
            size = qint64(qFromBigEndian<quint64>(header.constData() + 8));
        else if (size == 0)
            size = length - at;
        if (size < 8 || size > length - at)
            Unreadable(QStringLiteral("a box overruns the file"));
        if (header.mid(4, 4) == "moov") {
            movieAt = at;
            movieSize = size;
        }
        at += size;
    }
    if (movieAt < 0)
        Unreadable(QStringLiteral("no movie box"));
    if (movieSize > MovieLimit)
        Unreadable(QStringLiteral("its movie box is too large"));
    file.seek(movieAt);
    const QByteArray named = NamedMixMovie(file.read(movieSize), language);
    bool written = false;
    if (movieAt + movieSize == length) {
        written = file.seek(movieAt) && file.write(named) == named.size() && file.resize(movieAt + named.size());
    } else {
        // Samples follow the movie box: leave them where they are, keep the
        // old box's room as free space and put the new one at the end.
        written = file.seek(movieAt + 4) && file.write("free", 4) == 4 && file.seek(length)
            && file.write(named) == named.size();
    }
    if (!written || !file.flush())
        throw Error(QStringLiteral("The mix's track cannot be named: %1.").arg(file.errorString()));
}
