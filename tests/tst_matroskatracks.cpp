/*
 * Checks the reader of Matroska track lists in two ways: against a real film made once at the
 * start, whose tracks must come back complete and in order, and against byte strings built here by
 * hand. The film's bytes are kept in memory and used again by the damage tests, which cut or alter
 * them, so the set-up has to succeed before anything else runs. The hand-built cases nest elements
 * as the format does, header first, then a segment holding the track list, and each spoils one
 * size or one position.
 */
#include "expectedtrack.h"
#include "trackedfilm.h"
#include "tracks/matroskatracks.h"

#include <QTemporaryDir>
#include <QtTest>

Q_DECLARE_METATYPE(MediaTrack)

// The track list at the head of a Matroska file, from files mkvmerge wrote
// and from bytes no muxer would write.
class TestMatroskaTracks : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QByteArray m_film;


    // An EBML element: id bytes, then a size of eight bytes, then the data.
    static QByteArray element(const QByteArray &id, const QByteArray &data)
    {
        // The leading 0x01 says that the size takes eight bytes, and the other seven hold the
        // value, high byte first. For 300 bytes of data the loop writes 2C last and 01 before it:
        // 01 00 00 00 00 00 01 2C.
        QByteArray size(8, '\0');
        size[0] = char(0x01);
        quint64 value = quint64(data.size());
        for (int i = 7; i >= 1; --i, value >>= 8)
            size[i] = char(value & 0xFF);
        return id + size + data;
    }
    static QByteArray header() { return element("\x1A\x45\xDF\xA3", element("\x42\x82", "matroska")); }
    static QByteArray audioEntry()
    {
        // Track number 2, type 2 for audio, the codec, and the visual-impaired flag set to 1,
        // which hostileBytes() looks for afterwards.
        return element("\xAE", element("\xD7", "\x02") + element("\x83", "\x02") + element("\x86", "A_OPUS")
                                   + element(QByteArray("\x55\xAC", 2), "\x01"));
    }

private slots:
    void initTestCase()
    {
        // If this fails, Qt Test runs none of the tests, so they can rely on m_film being filled.
        QString why;
        const QString film = trackedfilm::make(QDir(m_dir.path()), "film.mkv", 2, &why);
        QVERIFY2(!film.isEmpty(), qPrintable(why));
        QFile file(film);
        QVERIFY(file.open(QIODevice::ReadOnly));
        m_film = file.readAll();
    }

    void readsTheFlags()
    {
        const std::optional<std::vector<MediaTrack>> tracks
            = ReadMatroskaTracksFile(m_dir.filePath("film.mkv"));
        QVERIFY(tracks);
        MediaTrack described = ExpectedTrack(2, MediaTrack::Kind::Audio, "A_OPUS", "en", "Audio description", true);
        described.visualImpaired = true;
        MediaTrack descriptions = ExpectedTrack(5, MediaTrack::Kind::Text, "S_TEXT/WEBVTT", "en", "Descriptions", true);
        descriptions.textDescriptions = true;
        const std::vector<MediaTrack> expected{
            ExpectedTrack(1, MediaTrack::Kind::Video, "V_MPEG4/ISO/AVC", "und", "", false),
            described,
            ExpectedTrack(3, MediaTrack::Kind::Audio, "A_OPUS", "en", "Original", false),
            ExpectedTrack(4, MediaTrack::Kind::Text, "S_TEXT/UTF8", "fr", "", true),
            descriptions,
        };
        // The sizes are compared first: a failed QCOMPARE returns, so the loop can't index past a
        // shorter list.
        QCOMPARE(tracks->size(), expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i)
            QCOMPARE((*tracks)[i], expected[i]);
    }

    void hostileBytes_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("tracks");  // -1: none read

        // A size whose value bits are all ones means "unknown" in EBML.
        const QByteArray unknownSize("\x01\xFF\xFF\xFF\xFF\xFF\xFF\xFF", 8);
        const QByteArray segmentId("\x18\x53\x80\x67");
        const QByteArray tracksId("\x16\x54\xAE\x6B");
        QTest::newRow("empty") << QByteArray() << -1;
        // The length is given because the text holds zero bytes, at which a plain C string would
        // end.
        QTest::newRow("not Matroska") << QByteArray("RIFF\x10\0\0\0WAVEfmt ", 16) << -1;
        QTest::newRow("header alone") << header() << -1;
        QTest::newRow("segment of unknown size")
            << header() + segmentId + unknownSize + element(tracksId, audioEntry()) << 1;
        // The cut takes 40 of the 64 padding bytes, so the segment claims more than there is while
        // its track list is still whole and is read.
        QTest::newRow("segment larger than the file")
            << header() + element(segmentId, element(tracksId, audioEntry()) + QByteArray(64, '\0')).chopped(40) << 1;
        // Here the missing byte belongs to the track list itself, and nothing is read.
        QTest::newRow("tracks larger than the file")
            << header() + element(segmentId, element(tracksId, audioEntry())).chopped(1) << -1;
        QTest::newRow("tracks of unknown size") << header() + segmentId + unknownSize + tracksId + unknownSize
                                                        + audioEntry()
                                                << -1;
        QTest::newRow("entry larger than its tracks")
            << header() + element(segmentId, element(tracksId, audioEntry().chopped(1))) << -1;
        // A first size byte of zero has no length marker in its eight bits, so the size would need
        // more than eight bytes.
        QTest::newRow("nine-byte size")
            << header() + element(segmentId, tracksId + QByteArray(1, '\0') + audioEntry()) << -1;
        // The list is whole but comes after a cluster, and counts as not found.
        QTest::newRow("cluster before tracks")
            << header() + element(segmentId, element("\x1F\x43\xB6\x75", "x") + element(tracksId, audioEntry()))
            << -1;
        // The name belongs to the last track, so the cut falls inside the list; "Audio
        // description" doesn't match, having a small d and no s.
        QTest::newRow("film cut inside its tracks") << m_film.left(m_film.indexOf("Descriptions")) << -1;
    }

    void hostileBytes()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, tracks);
        const std::optional<std::vector<MediaTrack>> read = ReadMatroskaTracks(bytes);
        // No result counts as -1, which keeps it apart from a list that was read but is empty.
        QCOMPARE(read ? int(read->size()) : -1, tracks);
        if (tracks == 1)
            QVERIFY(read->front().visualImpaired);
    }

    // Every cut of the head, and every byte of its track list spoiled, reads
    // without a fault (the sanitizer build watches).
    void everyCutAndSpoiltByte()
    {
        const qsizetype end = m_film.indexOf("Descriptions") + 64;
        for (qsizetype cut = 0; cut < end; ++cut)
            ReadMatroskaTracks(QByteArrayView(m_film).first(cut));
        for (qsizetype at = 0; at < end; ++at) {
            QByteArray spoilt = m_film.left(end);
            // Turning over all the bits makes sure the byte differs from the one before; each
            // round starts from a fresh copy, so one byte at a time is wrong.
            spoilt[at] = char(~uchar(spoilt[at]));
            ReadMatroskaTracks(spoilt);
        }
    }
};

QTEST_GUILESS_MAIN(TestMatroskaTracks)
#include "tst_matroskatracks.moc"
