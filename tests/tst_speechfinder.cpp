/*
 * Runs the speech search on real media files, both directly through FindSpeech and in the
 * background through SpeechAnalysis. initTestCase() comes first and once: a script builds the film
 * and a text file of its phrase times, which the later tests share as m_film and m_truth. The
 * direct tests compare the map returned with those times; the background ones watch the signals
 * and the busy and ready states through start, finish, stop, failure and destruction.
 */
#include "pauses/speechanalysis.h"
#include "pauses/speechfinder.h"

#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace std::chrono;

// The pause finder on a film whose dialogue is at known times: espeak-ng's
// phrases over a bed of noise and a held chord (tools/make-speech-movie.sh).
class TestSpeechFinder : public QObject
{
    Q_OBJECT

private:
    // Holds all the files made here and deletes them when the test object goes.
    QTemporaryDir m_dir;
    QString m_film;
    std::vector<SpeechStretch> m_truth;

    static QString stretches(const std::vector<SpeechStretch> &list)
    {
        QStringList parts;
        for (const SpeechStretch &s : list)
            parts << QStringLiteral("%1-%2").arg(s.start.count()).arg(s.end.count());
        return parts.join(u' ');
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QProcess make;
        make.start(QStringLiteral("bash"),
                   {QStringLiteral(CUEVOX_SOURCE_DIR "/tools/make-speech-movie.sh"), m_dir.path()});
        // Also false when bash cannot be started, so the exit code below is read from a process
        // that did run.
        QVERIFY(make.waitForFinished(120000));
        QVERIFY2(make.exitCode() == 0, make.readAllStandardError().constData());
        m_film = m_dir.filePath("speech.mkv");
        QFile truth(m_dir.filePath("speech.txt"));
        QVERIFY(truth.open(QIODevice::ReadOnly));
        for (const QByteArray &line : truth.readAll().split('\n')) {
            const QList<QByteArray> times = line.split(' ');
            // Skips what is not a pair of times, such as the empty piece that split() leaves after
            // a final newline.
            if (times.size() == 2)
                m_truth.push_back({milliseconds(times[0].toLongLong()), milliseconds(times[1].toLongLong())});
        }
        // Guards the tests below: with no truth read, a search that found nothing would match it.
        QCOMPARE(m_truth.size(), std::size_t(5));
    }

    void findsTheDialogue_data()
    {
        QTest::addColumn<QString>("container");
        QTest::addColumn<int>("startsAt");
        QTest::newRow("Matroska") << QStringLiteral("mkv") << 0;
        // Its first sound is at 1.1 s of its own time (ffmpeg's muxer starts
        // the clock early); the stretches are in that time, where playback's
        // position puts them, not counted from the first sound.
        QTest::newRow("MPEG-TS") << QStringLiteral("ts") << 1100;
    }

    // Every phrase found, each edge within 0.2 s, nothing else.
    void findsTheDialogue()
    {
        QFETCH(QString, container);
        QFETCH(int, startsAt);
        QString film = m_film;
        if (container != QLatin1String("mkv")) {
            film = m_dir.filePath("speech." + container);
            // Made from the Matroska film when first needed; a copy already there is used as it
            // is. execute() returns a negative number if ffmpeg cannot start or crashes, so 0
            // means that it ran and succeeded. The picture is copied, the sound encoded anew.
            QVERIFY(QFileInfo::exists(film)
                    || QProcess::execute(QStringLiteral("ffmpeg"), {"-nostdin", "-loglevel", "error", "-i", m_film,
                                                                    "-c:v", "copy", "-c:a", "aac", film})
                           == 0);
        }
        // Never raised here, so the search runs to its end and must return a map.
        const std::atomic<bool> stop{false};
        const std::optional<SpeechMap> map = FindSpeech(film, stop);
        QVERIFY(map);
        const milliseconds shift(startsAt);
        // The length includes the late start: about 30000 ms for Matroska and 31100 ms for
        // MPEG-TS.
        QVERIFY2(qAbs((map->length() - 30s - shift).count()) < 100, qPrintable(QString::number(map->length().count())));
        const std::vector<SpeechStretch> &found = map->speech();
        qInfo("truth %s", qPrintable(stretches(m_truth)));
        qInfo("found %s", qPrintable(stretches(found)));
        // Equal counts are needed before the loop, which uses one index for both lists.
        QCOMPARE(found.size(), m_truth.size());
        for (std::size_t i = 0; i < found.size(); ++i) {
            // The shift is taken off before comparing: in MPEG-TS a phrase whose truth is 2000 ms
            // would be expected at 3100 ms.
            QVERIFY2(qAbs((found[i].start - shift - m_truth[i].start).count()) <= 200, qPrintable(stretches(found)));
            QVERIFY2(qAbs((found[i].end - shift - m_truth[i].end).count()) <= 200, qPrintable(stretches(found)));
        }
    }

    void inTheBackground()
    {
        SpeechAnalysis analysis;
        // The spies are connected before start(), so that no signal can come before they listen.
        QSignalSpy finished(&analysis, &SpeechAnalysis::finished);
        QSignalSpy progressed(&analysis, &SpeechAnalysis::progressed);
        analysis.start(m_film);
        // Busy as soon as start() returns, but not ready: the map is read further down, once
        // finished has come.
        QVERIFY(analysis.busy());
        QVERIFY(!analysis.ready());
        // Runs the event loop while it waits, and fails the test after a minute without the
        // signal.
        QVERIFY(finished.wait(60000));
        QVERIFY(analysis.ready());
        QVERIFY(!analysis.busy());
        QCOMPARE(analysis.map().speech().size(), m_truth.size());
        QVERIFY(!progressed.isEmpty());
    }

    // Another file or the window closing: the analysis under way ends at once
    // and says nothing more.
    void stoppedAtOnce()
    {
        // On the heap so that its destruction can be timed at the end of the test.
        auto analysis = std::make_unique<SpeechAnalysis>();
        QSignalSpy finished(analysis.get(), &SpeechAnalysis::finished);
        QSignalSpy failed(analysis.get(), &SpeechAnalysis::failed);
        analysis->start(m_film);
        // Replaces the analysis under way. This file is no film, so if it were not stopped it
        // would end in failed.
        analysis->start(m_dir.filePath("speech.txt"));
        analysis->stop();
        QVERIFY(!analysis->busy());
        // Half a second of event loop, so that a late signal from either analysis would be
        // delivered and counted.
        QTest::qWait(500);
        QCOMPARE(finished.size(), 0);
        QCOMPARE(failed.size(), 0);
        analysis->start(m_film);
        QElapsedTimer clock;
        clock.start();
        // Destroyed in the middle of an analysis: the destructor must cut the work short, not wait
        // for the film's end.
        analysis.reset();
        QVERIFY2(clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed())));
    }

    void noSoundNoSpeech()
    {
        const std::atomic<bool> stop{false};
        const std::optional<SpeechMap> map = FindSpeech(m_dir.filePath("nosound.mkv"), stop);
        // A film without sound is no failure: a map comes back, with no speech in it.
        QVERIFY(map);
        QVERIFY(map->speech().empty());
    }

    void failures_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("message");
        // Ends at the full stop and space because the test compares beginnings; the reason that
        // follows is left open.
        QTest::newRow("not a film") << "speech.txt" << "Cannot read the sound of \"%1\". ";
        QTest::newRow("missing") << "missing.mkv" << "Cannot read the sound of \"%1\". No such file.";
        QTest::newRow("folder") << "." << "Cannot open file \"%1\". Is a directory";
    }

    void failures()
    {
        QFETCH(QString, file);
        QFETCH(QString, message);
        // The path must be spelt as in the message: for "." filePath() gives the folder with "/."
        // at its end, and cleanPath() takes that off.
        const QString path = QDir::cleanPath(m_dir.filePath(file));
        SpeechAnalysis analysis;
        QSignalSpy failed(&analysis, &SpeechAnalysis::failed);
        analysis.start(path);
        QVERIFY(failed.wait(30000));
        const QString text = failed.first().first().toString();
        QVERIFY2(text.startsWith(message.arg(path)), qPrintable(text));
        // A failure ends the work without leaving a map to use.
        QVERIFY(!analysis.busy());
        QVERIFY(!analysis.ready());
    }
};

QTEST_GUILESS_MAIN(TestSpeechFinder)
#include "tst_speechfinder.moc"
