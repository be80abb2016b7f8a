/*
 * Checks the decisions made from track data: the label shown, the audio track to switch to, the
 * text track that holds descriptions, and whether a file's first bytes are media. A slot with a
 * _data sibling runs once for each row that the sibling adds. The tracks are built in memory by
 * audio() and text(), so only the media recognition rows read fixture files. Chosen tracks are
 * positions in the list passed in, and -1 in a row stands for an empty optional.
 */
#include "tracks/containertracks.h"
#include "tracks/mediatrack.h"

#include <QtTest>

Q_DECLARE_METATYPE(MediaTrack)
Q_DECLARE_METATYPE(std::vector<MediaTrack>)

// What a track is called in the menu, and which tracks play by default.
class TestMediaTrack : public QObject
{
    Q_OBJECT

private:
    static MediaTrack audio(const char *language, const char *name, bool visualImpaired = false)
    {
        MediaTrack track;
        track.kind = MediaTrack::Kind::Audio;
        track.language = QString::fromLatin1(language);
        track.name = QString::fromUtf8(name);
        track.visualImpaired = visualImpaired;
        return track;
    }
    static MediaTrack text(const char *codec, const char *name, bool descriptions)
    {
        MediaTrack track;
        track.kind = MediaTrack::Kind::Text;
        track.codec = QString::fromLatin1(codec);
        track.language = QStringLiteral("eng");
        track.name = QString::fromUtf8(name);
        track.textDescriptions = descriptions;
        return track;
    }

private slots:
    void label_data()
    {
        QTest::addColumn<MediaTrack>("track");
        QTest::addColumn<QString>("label");
        MediaTrack captions = text("S_TEXT/UTF8", "", false);
        captions.hearingImpaired = true;
        QTest::newRow("flagged, untitled") << audio("eng", "", true)
                                           << "English, Audio description (for visually impaired)";
        // A title that only repeats the flag adds nothing: this row and the untitled one expect
        // the same label, and "en" reads as "eng" does.
        QTest::newRow("flagged, titled") << audio("en", "Audio description", true)
                                         << "English, Audio description (for visually impaired)";
        QTest::newRow("BCP 47 with a region") << audio("fr-CA", "Original") << "French, Original";
        QTest::newRow("no language") << audio("und", "Commentary") << "Commentary";
        // With neither language nor title, the label falls back on the number that label() passes,
        // 3.
        QTest::newRow("nothing said") << audio("und", "") << "Track 3";
        QTest::newRow("text descriptions, untitled") << text("S_TEXT/WEBVTT", "", true) << "English, Descriptions";
        QTest::newRow("text descriptions, titled") << text("S_TEXT/WEBVTT", "Descriptions", true)
                                                   << "English, Descriptions";
        QTest::newRow("captions") << captions << "English, Captions";
    }

    void label()
    {
        QFETCH(MediaTrack, track);
        QFETCH(QString, label);
        QCOMPARE(TrackLabel(track, 3), label);
    }

    void audioToPlay_data()
    {
        QTest::addColumn<int>("current");
        QTest::addColumn<bool>("scriptSpoken");
        QTest::addColumn<bool>("preferDescribed");
        QTest::addColumn<int>("chosen");  // -1: left as it is
        // Tracks: 0 described (flagged), 1 the programme, 2 described (by its title).
        QTest::newRow("script spoken over the described default") << 0 << true << false << 1;
        // A spoken script outranks the preference: from track 2 the choice is 1, the only track
        // without a description.
        QTest::newRow("script spoken, even when preferred") << 2 << true << true << 1;
        QTest::newRow("script spoken over the programme") << 1 << true << false << -1;
        // Both 0 and 2 are described, and the first is taken. The row that starts on 2 stays
        // there, since a described track is already playing.
        QTest::newRow("no script, preferred") << 1 << false << true << 0;
        QTest::newRow("no script, not preferred") << 0 << false << false << -1;
        QTest::newRow("no script, preferred and playing") << 2 << false << true << -1;
        QTest::newRow("no such track") << 5 << true << false << -1;
    }

    void audioToPlay()
    {
        QFETCH(int, current);
        QFETCH(bool, scriptSpoken);
        QFETCH(bool, preferDescribed);
        QFETCH(int, chosen);
        const std::vector<MediaTrack> tracks{audio("eng", "", true), audio("eng", "Original"),
                                             audio("eng", "Described version")};
        QCOMPARE(AudioTrackToPlay(tracks, current, scriptSpoken, preferDescribed).value_or(-1), chosen);
    }

    // The only track is a described one, so even a spoken script has nothing to switch to and the
    // optional stays empty.
    void noAlternative()
    {
        QVERIFY(!AudioTrackToPlay({audio("eng", "", true)}, 0, true, false));
    }

    void descriptionText_data()
    {
        QTest::addColumn<std::vector<MediaTrack>>("texts");
        QTest::addColumn<int>("chosen");
        QTest::newRow("flagged") << std::vector{text("S_TEXT/UTF8", "", false), text("S_TEXT/WEBVTT", "", true)} << 1;
        QTest::newRow("titled") << std::vector{text("S_TEXT/UTF8", "Audio descriptions", false)} << 0;
        // Neither track has a flag or a title, so the codec name alone has to decide.
        QTest::newRow("WebM's kind") << std::vector{text("D_WEBVTT/SUBTITLES", "", false),
                                                     text("D_WEBVTT/DESCRIPTIONS", "", false)}
                                         << 1;
        QTest::newRow("subtitles only") << std::vector{text("S_TEXT/UTF8", "Forced", false)} << -1;
        // The descriptions flag is not enough by itself: both tracks carry it, and neither codec
        // is accepted.
        QTest::newRow("pictures") << std::vector{text("S_HDMV/PGS", "", true), text("S_TEXT/ASS", "", true)} << -1;
        // Being first does not decide either: the flagged stpp at 0 is passed over for the wvtt at
        // 1.
        QTest::newRow("MP4's WebVTT after its TTML")
            << std::vector{text("stpp", "", true), text("wvtt", "", true)} << 1;
        QTest::newRow("MP4's pictures, then timed text")
            << std::vector{text("mp4s", "", true), text("tx3g", "", true)} << 1;
    }

    void descriptionText()
    {
        QFETCH(std::vector<MediaTrack>, texts);
        QFETCH(int, chosen);
        QCOMPARE(DescriptionTextTrack(texts).value_or(-1), chosen);
    }

    // A video or sound file given where a script is asked for is told by its
    // first bytes; no script is taken for one.
    void mediaOrScript_data()
    {
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<bool>("media");
        // A file that cannot be opened gives an empty array, which mediaOrScript() turns into a
        // failure for a media row.
        const auto file = [](const char *name) {
            QFile media(QStringLiteral(CUEVOX_FIXTURES "/") + QLatin1String(name));
            return media.open(QIODevice::ReadOnly) ? media.read(512) : QByteArray();
        };
        for (const char *name : {"short.wmv", "beeps.mp4", "beeps.webm", "beeps.mp3", "hum.wav", "formats/clip.avi",
                                 "formats/clip.mkv", "formats/clip.ogv", "formats/clip.opus"})
            QTest::newRow(name) << file(name) << true;
        // Transport stream packets are 188 bytes long and begin with 0x47, so 512 bytes hold the
        // starts of three: 0, 188 and 376.
        QByteArray transport(512, '\0');
        for (int at : {0, 188, 376})
            transport[at] = 0x47;
        QTest::newRow("MPEG-TS") << transport << true;
        // The length is given because the leading NUL bytes would otherwise end the string at
        // once.
        QTest::newRow("QuickTime, movie box first") << QByteArray("\0\0\x12\x34moov", 8) << true;
        QTest::newRow("lines") << QByteArray("[00:00.01]The free bird\n") << false;
        QTest::newRow("text that names a box") << QByteArray("The free bird sings.\n") << false;
        QTest::newRow("WebVTT") << QByteArray("WEBVTT\n\n00:01.000 --> 00:02.000\nOne\n") << false;
        QTest::newRow("SRT") << QByteArray("1\n00:00:01,000 --> 00:00:02,000\nOne\n") << false;
        QTest::newRow("DAPT") << QByteArray("<?xml version=\"1.0\"?>\n<tt xmlns=\"http://www.w3.org/ns/ttml\"/>") << false;
        // A little-endian byte order mark, then three characters of two bytes each. The literal is
        // split so that a NUL escape and the digit 0 after it are not read as one octal escape.
        QTest::newRow("UTF-16 lines") << QByteArray("\xFF\xFE[\0" "0\0" "0\0", 8) << false;
        // An MP3 tag begins with the same three letters, so those alone must not count as media.
        QTest::newRow("ID3 in a line") << QByteArray("ID3 tags are read\n") << false;
        QTest::newRow("empty") << QByteArray() << false;
    }

    void mediaOrScript()
    {
        QFETCH(QByteArray, head);
        QFETCH(bool, media);
        QVERIFY(!head.isEmpty() || !media);
        QCOMPARE(LooksLikeMedia(head), media);
    }
};

QTEST_GUILESS_MAIN(TestMediaTrack)
#include "tst_mediatrack.moc"
