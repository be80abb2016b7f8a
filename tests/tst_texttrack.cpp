#include "base/error.h"
#include "trackedfilm.h"
#include "tracks/texttrack.h"

#include <QTemporaryDir>
#include <QtTest>

// A video's text track read as a script, from a film mkvmerge wrote.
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
    }

    void readsCues_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("end");
        QTest::addColumn<QString>("text");
        QTest::newRow("SRT") << 0 << 1000 << 2000 << "Bonjour";
        QTest::newRow("WebVTT, markup dropped") << 1 << 2000 << 4000 << trackedfilm::DescriptionSpoken;
    }

    void readsCues()
    {
        QFETCH(int, index);
        QFETCH(int, start);
        QFETCH(int, end);
        QFETCH(QString, text);
        const std::atomic<bool> stop{false};
        const TimedScript script = ReadTextTrack(m_film, index, stop);
        QCOMPARE(script.cues.size(), std::size_t(1));
        QCOMPARE(script.cues[0].start.count(), start);
        QCOMPARE(script.cues[0].end.count(), end);
        QCOMPARE(script.cues[0].text, text);
    }

    void failures_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("index");
        QTest::newRow("no such track") << "film.mkv" << 2;
        QTest::newRow("not a video") << "notes.txt" << 0;
        QTest::newRow("no file") << "missing.mkv" << 0;
    }

    void failures()
    {
        QFETCH(QString, file);
        QFETCH(int, index);
        QFile notes(m_dir.filePath("notes.txt"));
        QVERIFY(notes.open(QIODevice::WriteOnly));
        notes.write("not a film\n");
        notes.close();
        const std::atomic<bool> stop{false};
        QVERIFY_THROWS_EXCEPTION(Error, ReadTextTrack(m_dir.filePath(file), index, stop));
    }
};

QTEST_GUILESS_MAIN(TestTextTrack)
#include "tst_texttrack.moc"
