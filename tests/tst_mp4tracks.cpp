/*
 * Checks the readers of MP4 and QuickTime track lists against three generated films and against
 * byte arrays put together box by box. initTestCase() runs first: it writes the films into the
 * temporary directory and keeps one in memory for everyCutAndSpoiltByte(). Hand-made boxes behind
 * ftyp() are then read from memory, from a file, or both ways with the same result expected.
 */
#include "mp4boxes.h"
#include "expectedtrack.h"
#include "trackedfilm.h"
#include "tracks/containertracks.h"
#include "tracks/mp4tracks.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace mp4boxes;

Q_DECLARE_METATYPE(MediaTrack::Kind)

// The track list of MP4 and QuickTime files, from films ffmpeg wrote, with
// the movie box before and after the media data, and from bytes no muxer
// would write.
class TestMp4Tracks : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QByteArray m_film; // with the movie box first


    static QByteArray ftyp() { return box("ftyp", QByteArray("isom") + be32(512) + "isom"); }
    static QByteArray textTrak(int id, const QByteArray &udta = {}) { return trak(id, "sbtl", "tx3g", "eng", udta); }

    // Keeps two outcomes apart: -1 is an empty optional, when no movie was read, while 0 is a
    // movie without a readable track.
    static int count(const std::optional<std::vector<MediaTrack>> &tracks) { return tracks ? int(tracks->size()) : -1; }

private slots:
    void initTestCase()
    {
        QString why;
        for (const auto &[name, faststart] : {std::pair{"faststart.mp4", true}, std::pair{"film.mp4", false},
                                              std::pair{"film.mov", false}}) {
            QVERIFY2(!trackedfilm::makeMp4(QDir(m_dir.path()), name, 2, faststart, &why).isEmpty(), qPrintable(why));
        }
        QFile file(m_dir.filePath("faststart.mp4"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        m_film = file.readAll();
        // everyCutAndSpoiltByte() takes all that lies before mdat as the film's head, so the movie
        // box has to be there or it would go untested.
        QVERIFY(m_film.indexOf("moov") < m_film.indexOf("mdat"));
    }

    void readsTheFilm_data()
    {
        QTest::addColumn<QString>("film");
        QTest::addColumn<bool>("kinds"); // ffmpeg writes kind boxes into MP4 files only
        QTest::addColumn<QString>("textCodec");
        QTest::newRow("MP4, movie box first") << "faststart.mp4" << true << "tx3g";
        QTest::newRow("MP4, movie box at the end") << "film.mp4" << true << "tx3g";
        QTest::newRow("QuickTime") << "film.mov" << false << "text";
    }

    void readsTheFilm()
    {
        QFETCH(QString, film);
        QFETCH(bool, kinds);
        QFETCH(QString, textCodec);
        const QByteArray text = textCodec.toLatin1();
        MediaTrack described = ExpectedTrack(2, MediaTrack::Kind::Audio, "mp4a", "eng", "Audio description", true);
        // The flags come from kind boxes. In the QuickTime film, which has none, only the titles
        // tell these tracks apart, so both flags are expected to be false.
        described.visualImpaired = kinds;
        MediaTrack descriptions = ExpectedTrack(5, MediaTrack::Kind::Text, text, "eng", "Descriptions", false);
        descriptions.textDescriptions = kinds;
        const std::vector<MediaTrack> expected{
            ExpectedTrack(1, MediaTrack::Kind::Video, "avc1", "und", "", true),
            described,
            ExpectedTrack(3, MediaTrack::Kind::Audio, "mp4a", "eng", "Original", false),
            ExpectedTrack(4, MediaTrack::Kind::Text, text, "fra", "", true),
            descriptions,
        };
        const QString path = m_dir.filePath(film);
        for (const auto &tracks : {ReadMp4TracksFile(path), ReadContainerTracksFile(path)}) {
            QVERIFY(tracks);
            QCOMPARE(tracks->size(), expected.size());
            for (std::size_t i = 0; i < expected.size(); ++i)
                QCOMPARE((*tracks)[i], expected[i]);
        }
        // What the menus and the default choice make of them.
        const std::vector<MediaTrack> texts = TracksOfKind(expected, MediaTrack::Kind::Text);
        // The position is counted among the text tracks alone: the French one is 0 and the
        // descriptions are 1, although they are track 5 of the film. In the QuickTime row the
        // title has to be enough, as no flag is set.
        QCOMPARE(DescriptionTextTrack(texts), std::optional<int>(1));
    }

    void hostileBytes_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("tracks"); // -1: none read

        const QByteArray two = textTrak(1) + textTrak(2);
        const QByteArray huge = be32(0xFFFFFFF0);
        QTest::newRow("empty") << QByteArray() << -1;
        QTest::newRow("not MP4") << QByteArray("RIFF\x10\0\0\0WAVEfmt ", 16) << -1;
        QTest::newRow("file type alone") << ftyp() << -1;
        QTest::newRow("head cut short") << ftyp() + QByteArray("\0\0\0", 3) << -1;
        // Size and type take 8 bytes, so a size of 4 is impossible and the box is not read, though
        // two whole tracks follow.
        QTest::newRow("size smaller than its head") << ftyp() + be32(4) + "moov" + two << -1;
        QTest::newRow("media data past the end, no movie") << ftyp() + be32(0x7FFFFFFF) + "mdat" << -1;
        QTest::newRow("movie box of size 0, to the end") << ftyp() + be32(0) + "moov" + two << 2;
        // A movie box that claims too much is read up to the end of the data, so both tracks
        // count. Boxes inside the movie are treated more strictly: a track that claims too much is
        // dropped.
        QTest::newRow("movie box past the end") << ftyp() + be32(0x7FFFFFFF) + "moov" + two << 2;
        // A size with all 64 bits set would wrap round if added to the box's position; it too must
        // be cut down to the end of the data.
        QTest::newRow("64-bit movie size past the end")
            << ftyp() + sizedBox("moov", ~quint64(0), two) << 2;
        // The 16 bytes are the size field, the type and the 64-bit size that follows them: 4 + 4 +
        // 8.
        QTest::newRow("64-bit movie size") << ftyp() + sizedBox("moov", quint64(16 + two.size()), two) << 2;
        QTest::newRow("movie cut inside its second track") << ftyp() + box("moov", two).chopped(5) << 1;
        // The oversized track is dropped along with the whole one after it, which lies within the
        // range it claims; the first stays.
        QTest::newRow("track past the movie")
            << ftyp() + box("moov", textTrak(1) + huge + "trak" + textTrak(2)) << 1;
        QTest::newRow("user data past its track")
            << ftyp() + box("moov", textTrak(1) + box("trak", huge + "udta" + kind("about:html-kind", "captions")))
            << 1;
        // The only track is dropped, yet a movie was found, so the count is 0 and not -1.
        QTest::newRow("64-bit size inside a track")
            << ftyp() + box("moov", box("trak", sizedBox("mdia", quint64(1) << 62, QByteArray(32, 'x')))) << 0;
        // A size of 1 announces a 64-bit size after the type, but only four of its eight bytes are
        // there.
        QTest::newRow("64-bit size cut") << ftyp() + box("moov", box("trak", be32(1) + "mdia" + be32(0))) << 0;
        // The sample description announces one entry and holds none, and the header and handler
        // boxes are empty. The track still counts.
        const QByteArray emptyMedia
            = box("mdhd", {}) + box("hdlr", {}) + box("minf", box("stbl", box("stsd", be32(0) + be32(1))));
        QTest::newRow("empty boxes")
            << ftyp()
                + box("moov", box("trak", box("tkhd", {}) + box("mdia", emptyMedia)
                                              + box("udta", box("kind", {}) + box("name", {}))))
            << 1;
        // Four bytes of version and flags, then a scheme with no NUL to end it and no value. A
        // search for that NUL must stop at the end of the box.
        QTest::newRow("kind without its NULs")
            << ftyp() + box("moov", box("trak", box("udta", box("kind", QByteArray(4, '\0') + "about:html-kind"))))
            << 1;
        // QuickTime's compressed movie: cmvd holds the inflated size and
        // the zlib stream, as qCompress() writes them.
        const auto compressed = [](const QByteArray &movie, const char *method = "zlib") {
            return box("moov", box("cmov", box("dcom", method) + box("cmvd", qCompress(movie))));
        };
        // Rewrites the size in front of the zlib stream. For a movie of 500 bytes, a change of 1
        // makes it say 501, -1 makes it 499, and 0xFFFF0000 makes it 0xFFFF01F4, just under 4 GB.
        // The sum is made in 64 bits and then cut back to 32.
        const auto claiming = [&](qint64 change) {
            QByteArray data = qCompress(box("moov", two));
            data.replace(0, 4, be32(quint32(qFromBigEndian<quint32>(data.constData()) + change)));
            return ftyp() + box("moov", box("cmov", box("dcom", "zlib") + box("cmvd", data)));
        };
        QTest::newRow("compressed movie") << ftyp() + compressed(box("moov", two)) << 2;
        QTest::newRow("compressed by another method") << ftyp() + compressed(box("moov", two), "lzss") << 0;
        QTest::newRow("compressed, said larger than it is") << claiming(1) << 0;
        QTest::newRow("compressed, said smaller than it is") << claiming(-1) << 0;
        QTest::newRow("compressed, said to be 4 GB") << claiming(0xFFFF0000) << 0;
        // Only one layer is inflated: the movie inside is again a compressed one, and its tracks
        // are not looked for.
        QTest::newRow("compressed twice") << ftyp() + compressed(compressed(box("moov", two))) << 0;
        QTest::newRow("compressed stream cut") << ftyp() + box("moov", box("cmov", box("dcom", "zlib")
                                                    + box("cmvd", qCompress(box("moov", two)).chopped(6)))) << 0;
    }

    void hostileBytes()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, tracks);
        QCOMPARE(count(ReadMp4Tracks(bytes)), tracks);
        // The same as a file, walked by its box sizes.
        const QString path = m_dir.filePath("hostile.mp4");
        QVERIFY(trackedfilm::write(path, bytes));
        QCOMPARE(count(ReadMp4TracksFile(path)), tracks);
    }

    // Each handler that qtdemux gives a subtitle pad is a text track.
    void handlers_data()
    {
        QTest::addColumn<QByteArray>("handler");
        QTest::addColumn<MediaTrack::Kind>("kind");
        QTest::newRow("picture") << QByteArray("vide") << MediaTrack::Kind::Video;
        QTest::newRow("sound") << QByteArray("soun") << MediaTrack::Kind::Audio;
        for (const char *text : {"text", "sbtl", "subt", "subp", "clcp"})
            QTest::newRow(text) << QByteArray(text) << MediaTrack::Kind::Text;
        QTest::newRow("timecode") << QByteArray("tmcd") << MediaTrack::Kind::Other;
        QTest::newRow("metadata") << QByteArray("meta") << MediaTrack::Kind::Other;
    }

    void handlers()
    {
        QFETCH(QByteArray, handler);
        QFETCH(MediaTrack::Kind, kind);
        // The sample type and language say nothing here, so the kind can come from the handler
        // alone.
        const std::optional<std::vector<MediaTrack>> tracks
            = ReadMp4Tracks(ftyp() + box("moov", trak(1, handler.constData(), "none", "und")));
        QCOMPARE(count(tracks), 1);
        QCOMPARE(tracks->front().kind, kind);
    }

    // The kinds and titles that writers other than ffmpeg 5.1 use.
    void kindsAndTitles_data()
    {
        QTest::addColumn<QByteArray>("trak");
        QTest::addColumn<bool>("visualImpaired");
        QTest::addColumn<bool>("textDescriptions");
        QTest::addColumn<bool>("hearingImpaired");
        QTest::addColumn<QString>("name");
        QTest::newRow("HTML descriptions")
            << textTrak(1, kind("about:html-kind", "descriptions")) << false << true << false << "";
        // The same scheme sets a different flag by track type: visualImpaired for sound,
        // textDescriptions for text.
        QTest::newRow("HTML main-desc sound")
            << trak(1, "soun", "mp4a", "eng", kind("about:html-kind", "main-desc")) << true << false << false << "";
        QTest::newRow("DASH caption") << textTrak(1, kind("urn:mpeg:dash:role:2011", "caption")) << false << false
                                      << true << "";
        QTest::newRow("unknown scheme") << textTrak(1, kind("urn:example", "description")) << false << false << false
                                        << "";
        QTest::newRow("title from the handler (MP4Box)")
            << trak(1, "sbtl", "tx3g", "eng", {}, {}, QByteArray("Audio descriptions\0", 19)) << false << false
            << false << "Audio descriptions";
        // The first byte is the number of letters that follow: 5, so 6 bytes in all. It must not
        // end up in the name.
        QTest::newRow("counted handler title (QuickTime)")
            << trak(1, "sbtl", "tx3g", "eng", {}, {}, QByteArray("\x05Notes", 6)) << false << false
            << false << "Notes";
        QTest::newRow("title box wins") << textTrak(1, box("name", "Described")) << false << false << false
                                        << "Described";
    }

    void kindsAndTitles()
    {
        QFETCH(QByteArray, trak);
        QFETCH(bool, visualImpaired);
        QFETCH(bool, textDescriptions);
        QFETCH(bool, hearingImpaired);
        QFETCH(QString, name);
        const std::optional<std::vector<MediaTrack>> tracks = ReadMp4Tracks(ftyp() + box("moov", trak));
        QCOMPARE(count(tracks), 1);
        const MediaTrack &track = tracks->front();
        QCOMPARE(track.visualImpaired, visualImpaired);
        QCOMPARE(track.textDescriptions, textDescriptions);
        QCOMPARE(track.hearingImpaired, hearingImpaired);
        QCOMPARE(track.name, name);
    }

    // qtdemux leaves out a track lasting less than a fifth of the movie (a
    // trailer's preview picture), except in a fragmented file; the list
    // leaves it out too, so that the text tracks are numbered as its pads.
    void shortTracksLeftOut_data()
    {
        QTest::addColumn<QByteArray>("movie");
        QTest::addColumn<QList<int>>("numbers");
        const auto text = [](int id, quint32 duration) {
            return trak(id, "sbtl", "tx3g", "eng", {}, {}, QByteArray(1, '\0'), duration);
        };
        // 1000 of 10000 is less than a fifth; 2000 is exactly a fifth and is kept. The track after
        // the one left out still has number 2.
        QTest::newRow("a tenth") << mvhd(10000) + text(1, 1000) + text(2, 10000) << QList<int>{2};
        QTest::newRow("a fifth") << mvhd(10000) + text(1, 2000) + text(2, 10000) << QList<int>{1, 2};
        QTest::newRow("movie length not said") << mvhd(0) + text(1, 1000) << QList<int>{1};
        QTest::newRow("fragmented") << mvhd(10000) + text(1, 1000) + box("mvex", {}) << QList<int>{1};
    }

    void shortTracksLeftOut()
    {
        QFETCH(QByteArray, movie);
        QFETCH(QList<int>, numbers);
        const std::optional<std::vector<MediaTrack>> tracks = ReadMp4Tracks(ftyp() + box("moov", movie));
        QVERIFY(tracks);
        QList<int> read;
        for (const MediaTrack &track : *tracks)
            read << track.number;
        QCOMPARE(read, numbers);
    }

    // A movie box past the media data of a large file, whose size needs 64
    // bits, is found by seeking; one past the end of a cut file is not.
    void largeFiles()
    {
        const QString path = m_dir.filePath("large.mp4");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // 5 GiB, more than the 4 GiB that a 32-bit size can say.
        const qint64 media = qint64(5) << 30;
        file.write(ftyp() + sizedBox("mdat", quint64(media), {}));
        // Only the head of mdat is written and resizing makes the rest, which spares writing 5 GiB
        // of data. The box's size includes its head, so the movie box begins exactly at the new
        // end of the file.
        QVERIFY(file.resize(ftyp().size() + media));
        QVERIFY(file.seek(ftyp().size() + media));
        file.write(box("moov", textTrak(1) + textTrak(2)));
        file.close();
        QCOMPARE(count(ReadMp4TracksFile(path)), 2);
        // One byte short: the movie box is gone and mdat ends past the end of the file, so no list
        // is given.
        QVERIFY(file.resize(ftyp().size() + media - 1));
        QCOMPARE(count(ReadMp4TracksFile(path)), -1);
    }

    // Every cut of the film's head, and every byte of its movie box spoilt,
    // reads without a fault (the sanitizer build watches).
    void everyCutAndSpoiltByte()
    {
        const qsizetype end = m_film.indexOf("mdat");
        for (qsizetype cut = 0; cut < end; ++cut)
            ReadMp4Tracks(QByteArrayView(m_film).first(cut));
        for (qsizetype at = 0; at < end; ++at) {
            QByteArray spoilt = m_film.left(end);
            // Inverting every bit makes sure that the byte changes: a size of 0x00000020 with its
            // first byte spoilt becomes 0xFF000020. Each pass starts from a fresh copy, so one
            // byte is wrong at a time.
            spoilt[at] = char(~uchar(spoilt[at]));
            ReadMp4Tracks(spoilt);
        }
    }
};

QTEST_GUILESS_MAIN(TestMp4Tracks)
#include "tst_mp4tracks.moc"
