#pragma once

// MP4 boxes built by hand (ISO 14496-12), for what ffmpeg 5.1 does not
// write (the HTML kind scheme, WebVTT tracks) and for boxes no muxer writes.

#include <QByteArray>
#include <QList>

namespace mp4boxes {

inline QByteArray be32(quint32 value)
{
    QByteArray bytes(4, '\0');
    for (int i = 3; i >= 0; --i, value >>= 8)
        bytes[i] = char(value & 0xFF);
    return bytes;
}

inline QByteArray box(const char *type, const QByteArray &data)
{
    return be32(quint32(8 + data.size())) + QByteArray(type, 4) + data;
}

inline QByteArray fullBox(const char *type, quint32 flags, const QByteArray &data, quint8 version = 0)
{
    return box(type, be32(quint32(version) << 24 | flags) + data);
}

// A box whose 64-bit size says `size`, whatever it holds.
inline QByteArray sizedBox(const char *type, quint64 size, const QByteArray &data)
{
    return be32(1) + QByteArray(type, 4) + be32(quint32(size >> 32)) + be32(quint32(size)) + data;
}

// A movie header, `duration` ms long.
inline QByteArray mvhd(quint32 duration)
{
    return fullBox("mvhd", 0, be32(0) + be32(0) + be32(1000) + be32(duration) + QByteArray(76, '\0') + be32(2));
}

inline QByteArray kind(const char *scheme, const char *value)
{
    return fullBox("kind", 0, QByteArray(scheme) + '\0' + QByteArray(value) + '\0');
}

// mdhd's three letters, five bits each.
inline QByteArray language(const char *code)
{
    const int packed = (code[0] - 0x60) << 10 | (code[1] - 0x60) << 5 | (code[2] - 0x60);
    return QByteArray(1, char(packed >> 8)) + char(packed & 0xFF);
}

// A track's boxes with `sampleTables` after its sample description, its
// handler named `handlerName`, `duration` ms long, ending with `udta` when
// given.
inline QByteArray trak(int id, const char *handler, const char *codec, const char *lang, const QByteArray &udta = {},
                       const QByteArray &sampleTables = {}, const QByteArray &handlerName = QByteArray(1, '\0'),
                       quint32 duration = 0)
{
    const QByteArray tkhd = fullBox("tkhd", 3, be32(0) + be32(0) + be32(quint32(id)) + QByteArray(68, '\0'));
    const QByteArray mdhd
        = fullBox("mdhd", 0, be32(0) + be32(0) + be32(1000) + be32(duration) + language(lang) + QByteArray(2, '\0'));
    const QByteArray hdlr = fullBox("hdlr", 0, be32(0) + QByteArray(handler, 4) + QByteArray(12, '\0') + handlerName);
    // A WebVTT entry carries its file header (ISO 14496-30).
    const QByteArray config = qstrcmp(codec, "wvtt") == 0 ? box("vttC", "WEBVTT") : QByteArray();
    const QByteArray entry = box(codec, QByteArray(6, '\0') + QByteArray("\0\1", 2) + config);
    const QByteArray stsd = fullBox("stsd", 0, be32(1) + entry);
    const QByteArray dinf = box("dinf", fullBox("dref", 0, be32(1) + fullBox("url ", 1, {})));
    const QByteArray minf = box("minf", dinf + box("stbl", stsd + sampleTables));
    return box("trak", tkhd + box("mdia", mdhd + hdlr + minf) + (udta.isEmpty() ? QByteArray() : box("udta", udta)));
}

// A film of one text track that qtdemux plays: its samples, each lasting its
// duration in milliseconds, in one chunk after the movie box.
inline QByteArray textFilm(const char *handler, const char *codec, const QList<QByteArray> &samples,
                           const QList<int> &durations, const QByteArray &udta = {})
{
    QByteArray stts = be32(quint32(samples.size()));
    QByteArray stsz = be32(0) + be32(quint32(samples.size()));
    int total = 0;
    for (int i = 0; i < samples.size(); ++i) {
        stts += be32(1) + be32(quint32(durations[i]));
        stsz += be32(quint32(samples[i].size()));
        total += durations[i];
    }
    const QByteArray ftyp = box("ftyp", QByteArray("isom") + be32(512) + "isomiso2mp41");
    const auto movie = [&](quint32 offset) {
        // Every sample in one chunk.
        const QByteArray stsc = be32(1) + be32(1) + be32(quint32(samples.size())) + be32(1);
        const QByteArray tables = fullBox("stts", 0, stts) + fullBox("stsc", 0, stsc) + fullBox("stsz", 0, stsz)
            + fullBox("stco", 0, be32(1) + be32(offset));
        return box("moov", mvhd(quint32(total))
                               + trak(1, handler, codec, "eng", udta, tables, QByteArray(1, '\0'), quint32(total)));
    };
    const quint32 offset = quint32(ftyp.size() + movie(0).size() + 8);
    QByteArray data;
    for (const QByteArray &sample : samples)
        data += sample;
    return ftyp + movie(offset) + box("mdat", data);
}

} // namespace mp4boxes
