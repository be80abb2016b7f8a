/*
 * Reads single text tracks out of small films with ReadTextTrack and checks the one cue each
 * should give, or that an Error is thrown. The films are made once, before the first test, in a
 * temporary directory that all tests share, and the rows name them by file name.
 */
#include "base/error.h"
#include "mp4boxes.h"
#include "trackedfilm.h"
#include "tracks/texttrack.h"

#include <QTemporaryDir>
#include <QtTest>

// A video's text track read as a script, from films mkvmerge and ffmpeg
// wrote, and a WebVTT track in MP4 built by hand (ffmpeg 5.1 writes none).
class TestTextTrack : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QString m_film;

private slots:
    void initTestCase()
    {
        QString why;
        m_film = trackedfilm::make(QDir(m_dir.path()), "film.mkv", 6, &why);
        QVERIFY2(!m_film.isEmpty(), qPrintable(why));
        for (const char *name : {"film.mp4", "film.mov"})
            QVERIFY2(!trackedfilm::makeMp4(QDir(m_dir.path()), name, 6, false, &why).isEmpty(), qPrintable(why));
        // Cue boxes (ISO 14496-30), and empty ones for the gaps around them.
        const QByteArray cue = mp4boxes::box("vttc", mp4boxes::box("payl", "A <i>red</i> door &amp; a key"));
        const QByteArray gap = mp4boxes::box("vtte", {});
        // The three samples last 2000, 2000 and 1000 ms, so the cue runs from 2000 to 4000. The
        // empty boxes before and after it must add no cues of their own.
        QVERIFY(trackedfilm::write(m_dir.filePath("webvtt.mp4"),
                                   mp4boxes::textFilm("text", "wvtt", {gap, cue, gap}, {2000, 2000, 1000})));
    }

    // Tracks are picked by an index from 0. The description is expected as the same plain text
    // whichever format carries it.
    void readsCues_data()
    {
        QTest::addColumn<QString>("film");
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("end");
        QTest::addColumn<QString>("text");
        QTest::newRow("SRT") << "film.mkv" << 0 << 1000 << 2000 << "Bonjour";
        QTest::newRow("WebVTT, markup dropped") << "film.mkv" << 1 << 2000 << 4000 << trackedfilm::DescriptionSpoken;
        QTest::newRow("MP4 timed text") << "film.mp4" << 0 << 1000 << 2000 << "Bonjour";
        QTest::newRow("MP4 timed text, styled") << "film.mp4" << 1 << 2000 << 4000 << trackedfilm::DescriptionSpoken;
        QTest::newRow("QuickTime text") << "film.mov" << 1 << 2000 << 4000 << trackedfilm::DescriptionSpoken;
        QTest::newRow("WebVTT in MP4") << "webvtt.mp4" << 0 << 2000 << 4000 << trackedfilm::DescriptionSpoken;
    }

    void readsCues()
    {
        QFETCH(QString, film);
        QFETCH(int, index);
        QFETCH(int, start);
        QFETCH(int, end);
        QFETCH(QString, text);
        // Stays false, so nothing here cuts a read short.
        const std::atomic<bool> stop{false};
        const TimedScript script = ReadTextTrack(m_dir.filePath(film), index, stop);
        // Checked first: a failed QCOMPARE returns, so cues[0] is not touched in an empty script.
        QCOMPARE(script.cues.size(), std::size_t(1));
        QCOMPARE(script.cues[0].start.count(), start);
        QCOMPARE(script.cues[0].end.count(), end);
        QCOMPARE(script.cues[0].text, text);
    }

    void failures_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("index");
        // film.mkv holds its text at 0 and 1, so 2 is the first index past the end.
        QTest::newRow("no such track") << "film.mkv" << 2;
        QTest::newRow("not a video") << "notes.txt" << 0;
        QTest::newRow("no file") << "missing.mkv" << 0;
    }

    void failures()
    {
        QFETCH(QString, file);
        QFETCH(int, index);
        // Written anew for each row; WriteOnly truncates, so the content stays the same. Closing
        // flushes it to disk before the read.
        QFile notes(m_dir.filePath("notes.txt"));
        QVERIFY(notes.open(QIODevice::WriteOnly));
        notes.write("not a film\n");
        notes.close();
        const std::atomic<bool> stop{false};
        // Only the type is checked, not the message; returning normally or throwing something else
        // fails the row.
        QVERIFY_THROWS_EXCEPTION(Error, ReadTextTrack(m_dir.filePath(file), index, stop));
    }
};

QTEST_GUILESS_MAIN(TestTextTrack)
#include "tst_texttrack.moc"
