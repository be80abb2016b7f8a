#include "desktop.h"
#include "program.h"
#include "ssipjournal.h"
#include "trackedfilm.h"

#include <QTemporaryDir>
#include <QtTest>

// A film's own tracks on the real executable: its text descriptions spoken
// when no script lies beside it, its described sound never played under a
// script, heard on the recorded speakers and in the speech service's
// journal.
class TestTracks : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    std::unique_ptr<SsipJournal> m_journal;
    Program m_program;

    // How many of the loud 10 ms windows after the first second carry the
    // tone: playing starts on the file's first sound track, and the right
    // one takes over as soon as the tracks are read.
    static int toneWindows(const QVector<qint16> &samples, int hz)
    {
        int count = 0;
        const QVector<desktop::Window> windows = desktop::analyse(samples, hz);
        for (int i = 100; i < windows.size(); ++i) {
            if (windows[i].rms > 300 && windows[i].toneShare > 0.5)
                ++count;
        }
        return count;
    }

private slots:
    void initTestCase()
    {
        const QString why = desktop::unavailable();
        if (!why.isEmpty())
            QSKIP(qPrintable(why));
        QString failure;
        QVERIFY2(!trackedfilm::make(QDir(m_dir.path()), "film.mkv", 6, &failure).isEmpty(), qPrintable(failure));
        QVERIFY2(!trackedfilm::makeMp4(QDir(m_dir.path()), "film.mp4", 6, false, &failure).isEmpty(),
                 qPrintable(failure));
        m_journal = std::make_unique<SsipJournal>(
            m_dir.filePath("ssip"), qEnvironmentVariable("XDG_RUNTIME_DIR") + "/speech-dispatcher/speechd.sock");
        QVERIFY(m_journal->isListening());
    }

    void cleanup() { m_program.kill(); }

    void playsTheRightTracks_data()
    {
        QTest::addColumn<QString>("film");
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QByteArray>("script");  // film.vtt beside the film; none when empty
        QTest::addColumn<QString>("spoken");     // none when empty
        QTest::addColumn<int>("heardHz");
        QTest::addColumn<int>("silentHz");
        QTest::addColumn<QString>("title");
        QTest::newRow("text descriptions spoken, described sound not played")
            << "film.mkv" << QStringList() << QByteArray() << trackedfilm::DescriptionSpoken << trackedfilm::ProgrammeHz
            << trackedfilm::DescribedHz << "film.mkv (English, Descriptions track)";
        QTest::newRow("MP4: text descriptions spoken, described sound not played")
            << "film.mp4" << QStringList() << QByteArray() << trackedfilm::DescriptionSpoken << trackedfilm::ProgrammeHz
            << trackedfilm::DescribedHz << "film.mp4 (English, Descriptions track)";
        QTest::newRow("a script beside the film wins")
            << "film.mkv" << QStringList() << QByteArray("WEBVTT\n\n00:00:01.500 --> 00:00:03.000\nFrom the file\n")
            << "From the file" << trackedfilm::ProgrammeHz << trackedfilm::DescribedHz << "film.mkv";
        QTest::newRow("described sound preferred")
            << "film.mkv" << QStringList{"--prefer-described-audio"} << QByteArray() << QString()
            << trackedfilm::DescribedHz << trackedfilm::ProgrammeHz << "film.mkv (no script)";
    }

    void playsTheRightTracks()
    {
        QFETCH(QString, film);
        QFETCH(QStringList, options);
        QFETCH(QByteArray, script);
        QFETCH(QString, spoken);
        QFETCH(int, heardHz);
        QFETCH(int, silentHz);
        QFETCH(QString, title);
        QVERIFY(m_program.install("", QByteArray()));
        QVERIFY(QFile::copy(m_dir.filePath(film), m_program.filePath(film)));
        if (!script.isEmpty())
            QVERIFY(m_program.writeFile("film.vtt", script));
        QTemporaryDir config;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("SPEECHD_ADDRESS", m_journal->address());
        environment.insert("XDG_CONFIG_HOME", config.path());
        environment.insert("XDG_DATA_HOME", config.filePath("data"));

        desktop::Recorder recorder(m_dir.filePath("speakers.raw"));
        const qint64 started = m_journal->now();
        QVERIFY(m_program.startWith(options + QStringList{m_program.filePath(film)}, environment));
        const QStringList windows = desktop::waitForWindows(QString(film).replace(".", "\\.") + ".* - Cuevox", 1);
        QCOMPARE(windows.size(), 1);
        QTest::qWait(5500);
        const QVector<qint16> samples = recorder.stop();
        // The title names what is spoken; xdotool takes a regular expression.
        QString pattern = title;
        pattern.replace(".", "\\.").replace("(", "\\(").replace(")", "\\)");
        QCOMPARE(desktop::windows(pattern + " - Cuevox"), windows);
        // Cues go at message priority; the voice's silent warm-up word does not.
        QStringList texts;
        for (const SsipJournal::Message &message : m_journal->messagesOf("cuevox", started)) {
            if (message.priority == u"message")
                texts << message.text;
        }
        m_program.closeAndExpectExitZero(windows.first());

        QCOMPARE(texts, spoken.isEmpty() ? QStringList() : QStringList{spoken});
        const int heard = toneWindows(samples, heardHz);
        const int wrong = toneWindows(samples, silentHz);
        QVERIFY2(heard > 200 && wrong < 10, qPrintable(QStringLiteral("%1 Hz in %2 windows, %3 Hz in %4")
                                                            .arg(heardHz).arg(heard).arg(silentHz).arg(wrong)));
    }
};

QTEST_MAIN(TestTracks)
#include "tst_tracks.moc"
