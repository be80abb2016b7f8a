#include "desktop.h"
#include "program.h"
#include "tonewav.h"

#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>
#include <cmath>

// Described viewing on the real executable: moving about with the script in
// step, heard on the recorded speakers.
class TestDescribed : public QObject
{
    Q_OBJECT

private:
    Program m_program;
    int m_codecDelay = 0;

    // Level of the hum (80 Hz) in each 100 ms of a recording, and whether
    // speech sounds there: the voice's energy lies far above the hum, which
    // a first difference all but removes.
    struct Stretch
    {
        double hum = 0;
        bool speech = false;
    };
    static QVector<Stretch> humAndSpeech(const QVector<qint16> &samples)
    {
        const int size = desktop::Recorder::Rate / 10;
        const double coefficient = 2 * std::cos(2 * M_PI * 80 / desktop::Recorder::Rate);
        QVector<Stretch> stretches;
        for (int start = 1; start + size <= samples.size(); start += size) {
            double s1 = 0, s2 = 0, edges = 0;
            for (int i = start; i < start + size; ++i) {
                const double s0 = samples[i] + coefficient * s1 - s2;
                s2 = s1;
                s1 = s0;
                const double d = samples[i] - samples[i - 1];
                edges += d * d;
            }
            Stretch stretch;
            stretch.hum = std::sqrt(std::max(0.0, s1 * s1 + s2 * s2 - coefficient * s1 * s2)) / size;
            stretch.speech = std::sqrt(edges / size) > 300;
            stretches << stretch;
        }
        return stretches;
    }

    static double median(QVector<double> values)
    {
        if (values.isEmpty())
            return 0;
        std::sort(values.begin(), values.end());
        return values[values.size() / 2];
    }

    // The length of the first stretch of speech on a recording, in ms.
    static int firstSpeechLength(const QVector<qint16> &samples)
    {
        const auto stretches = humAndSpeech(samples);
        int first = -1, last = -1;
        for (int i = 0; i < stretches.size(); ++i) {
            if (!stretches[i].speech)
                continue;
            if (first < 0)
                first = i;
            else if (i - last > 4) // a pause of half a second ends it
                break;
            last = i;
        }
        return first < 0 ? 0 : (last - first + 1) * 100;
    }

    // Plays hum.wav with a script, with these options, for so long.
    QVector<qint16> playHum(const QByteArray &script, const QStringList &options, int ms,
                            const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment(),
                            const QString &scriptName = QStringLiteral("hum.vtt"))
    {
        if (!m_program.install("", QByteArray()) || !m_program.addFixture("hum.wav", "hum.wav")
            || !m_program.writeFile(scriptName, script))
            return {};
        desktop::Recorder recorder(m_program.filePath("monitor.raw"));
        if (!m_program.startWith(options + QStringList{m_program.filePath("hum.wav")}, environment))
            return {};
        const QStringList windows = desktop::waitForWindows("hum\\.wav - Cuevox", 1);
        if (windows.size() != 1)
            return {};
        QTest::qWait(ms);
        m_program.closeAndExpectExitZero(windows.first());
        return recorder.stop();
    }

    // The same in the default run: hum.wav as movie.wmv with a dub.txt
    // beside the executable, played with the Play button.
    QVector<qint16> playDefaultHum(const QByteArray &dub, const QStringList &options, int ms)
    {
        if (!m_program.install("hum.wav", dub))
            return {};
        desktop::Recorder recorder(m_program.filePath("monitor.raw"));
        if (!m_program.startWith(options))
            return {};
        const QStringList windows = desktop::waitForWindows("Cuevox", 1);
        if (windows.size() != 1)
            return {};
        QTest::qWait(800);
        // The slider to the loudest, for a hum as loud as in the other runs.
        desktop::run("xdotool", {"windowactivate", "--sync", windows.first()});
        desktop::run("xdotool", {"key", "Tab", "Tab", "Home"});
        desktop::click(windows.first(), desktop::PlayButton);
        QTest::qWait(ms);
        m_program.closeAndExpectExitZero(windows.first());
        return recorder.stop();
    }

    // A DAPT document with these descriptions in its body.
    static QByteArray Dapt(const QByteArray &body)
    {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
               "<tt xmlns=\"http://www.w3.org/ns/ttml\" xmlns:ttp=\"http://www.w3.org/ns/ttml#parameter\"\n"
               "    xmlns:tta=\"http://www.w3.org/ns/ttml#audio\"\n"
               "    xmlns:daptm=\"http://www.w3.org/ns/ttml/profile/dapt#metadata\"\n"
               "    ttp:contentProfiles=\"http://www.w3.org/ns/ttml/profile/dapt1.0/content\" xml:lang=\"en\"\n"
               "    daptm:scriptRepresents=\"visual.nonText\" daptm:scriptType=\"originalTranscript\">\n"
               "  <body>\n    " + body + "\n  </body>\n</tt>\n";
    }

    // A description's recorded narration, held in the document: a 1 kHz
    // tone of this length.
    static QByteArray Recording(int ms)
    {
        return "<audio><source><data type=\"audio/wave\">" + ToneWav(ms, 1000, 16000).toBase64()
            + "</data></source></audio>";
    }

    // Where, in 100 ms stretches, the hum first sounds, stops (the video
    // waits) and sounds again; -1 for what does not happen.
    struct Wait
    {
        int firstHum = -1, start = -1, end = -1;
    };
    static Wait waitOf(const QVector<Stretch> &stretches)
    {
        Wait wait;
        for (int i = 0; i < stretches.size(); ++i) {
            const bool hum = stretches[i].hum > 500;
            if (hum && wait.firstHum < 0)
                wait.firstHum = i;
            else if (!hum && wait.firstHum >= 0 && wait.start < 0)
                wait.start = i;
            else if (hum && wait.start >= 0) {
                wait.end = i;
                break;
            }
        }
        return wait;
    }

    // The hum's level over `under` against its level before (0.5-1.5 s),
    // down by `db` within 1 dB, and back to it over `after`; times in tenths
    // of a second from the hum's start, clear of the level's edges.
    static void expectDownAndBack(const QVector<Stretch> &stretches, int start, std::pair<int, int> under, double db,
                                  std::pair<int, int> after)
    {
        const auto level = [&](std::pair<int, int> span) {
            QVector<double> hums;
            for (int i = start + span.first; i < start + span.second; ++i)
                hums << stretches[i].hum;
            return median(hums);
        };
        const double before = level({5, 15});
        const double down = 20 * std::log10(before / level(under));
        const double back = 20 * std::log10(before / level(after));
        qInfo("%.1f dB down under the description, %.1f dB short after it", down, back);
        QVERIFY2(std::abs(down - db) < 1, qPrintable(QString("down by %1 dB").arg(down)));
        QVERIFY2(std::abs(back) < 1, qPrintable(QString("%1 dB short after the description").arg(back)));
    }

    // With `noEvents`, the speech service's begin and end events are kept
    // from the program, as from a module that reports none.
    static QProcessEnvironment environment(bool noEvents)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        if (noEvents)
            environment.insert("CUEVOX_TEST_NO_SPEECH_EVENTS", "1");
        return environment;
    }

    static void press(const QString &window, const QString &keys)
    {
        desktop::run("xdotool", {"windowactivate", "--sync", window});
        desktop::run("xdotool", {"key", keys});
    }

private slots:
    void initTestCase()
    {
        m_codecDelay = desktop::codecDelay(CUEVOX_FIXTURES "/beeps.wmv", 500);
        QVERIFY(m_codecDelay >= 0 && m_codecDelay < 200);
    }

    void init() { desktop::skipIfUnavailable(); }

    void cleanup() { m_program.kill(); }

    // Forward over a cue: it is not heard. Back to the start: the cues are
    // heard again, each on its moment. "Eight" starts with a vowel, so its
    // first sound is its onset.
    void seekKeepsTheScriptInStep()
    {
        QVERIFY(m_program.install("", QByteArray()));
        QVERIFY(m_program.addFixture("beeps16.wmv", "film.wmv"));
        QVERIFY(m_program.writeFile("film.vtt", "WEBVTT\n\n00:01.000 --> 00:01.500\neight\n\n"
                                                "00:05.000 --> 00:05.500\neight\n\n00:13.000 --> 00:13.500\neight\n"));
        desktop::Recorder recorder(m_program.filePath("monitor.raw"));
        QVERIFY(m_program.startWith({m_program.filePath("film.wmv")}));
        const QStringList windows = desktop::waitForWindows("film\\.wmv - Cuevox", 1);
        QCOMPARE(windows.size(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(desktop::speechOnsets(recorder.samples()).size(), 1, 10000);
        QTest::qWait(300);
        // About 1.8 s to 6.8 s: the cue at 5 s is jumped over. The last cue lies
        // late enough that a loaded machine's later press still lands before it.
        press(windows.first(), "ctrl+Right");
        QTRY_COMPARE_WITH_TIMEOUT(desktop::speechOnsets(recorder.samples()).size(), 2, 10000);
        QTest::qWait(300);
        press(windows.first(), "ctrl+Home"); // back to the start: 1 s and 5 s again
        QTest::qWait(6500);
        m_program.closeAndExpectExitZero(windows.first());
        desktop::expectSpokenOnTime(recorder.stop(), m_codecDelay, 4);
    }

    // While a description is spoken the video's sound is 8 dB down (the
    // default for a video named), and back to full after it (how soon is a
    // benchmark figure). The default run keeps the slider's level unless
    // ducking is asked for.
    void soundDuckedUnderTheVoice_data()
    {
        QTest::addColumn<bool>("defaultRun");
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<double>("expectedDb");
        QTest::addColumn<bool>("noEvents");
        QTest::newRow("video given") << false << QStringList() << 8.0 << false;
        QTest::newRow("default run") << true << QStringList() << 0.0 << false;
        QTest::newRow("default run, ducking asked for") << true << QStringList{"--duck", "8"} << 8.0 << false;
        // Ducked from the first sound heard to the last.
        QTest::newRow("video given, no begin or end from the service") << false << QStringList() << 8.0 << true;
    }

    void soundDuckedUnderTheVoice()
    {
        QFETCH(bool, defaultRun);
        QFETCH(QStringList, options);
        QFETCH(double, expectedDb);
        QFETCH(bool, noEvents);
        const QByteArray text = "a description that goes on for some seconds over the sound of the video\n";
        const auto samples = defaultRun
            ? playDefaultHum("[00:00.02]" + text, options, 10000)
            : playHum("WEBVTT\n\n00:02.000 --> 00:05.000\n" + text, options, 10000, environment(noEvents));
        const auto stretches = humAndSpeech(samples);
        int speechStart = -1, speechEnd = -1;
        for (int i = 0; i < stretches.size(); ++i) {
            if (stretches[i].speech) {
                speechStart = speechStart < 0 ? i : speechStart;
                speechEnd = i;
            }
        }
        QVERIFY2(speechStart > 10 && speechEnd - speechStart > 15, "no long description heard");
        QVector<double> before, during, after;
        for (int i = 0; i < stretches.size(); ++i) {
            if (i >= speechStart - 10 && i < speechStart - 2)
                before << stretches[i].hum;
            else if (i > speechStart + 4 && i < speechEnd - 1)
                during << stretches[i].hum;
            else if (i > speechEnd + 15 && i <= speechEnd + 20)
                after << stretches[i].hum;
        }
        const double down = 20 * std::log10(median(before) / median(during));
        const double back = 20 * std::log10(median(before) / median(after));
        int full = speechEnd;
        while (full < stretches.size() && 20 * std::log10(median(before) / stretches[full].hum) > 1)
            ++full;
        qInfo("hum %.0f before, %.0f during, %.0f after: %.1f dB down, %.1f dB short once back; within 1 dB "
              "of full %d ms after the last 100 ms of speech",
              median(before), median(during), median(after), down, back, (full - speechEnd) * 100);
        QVERIFY2(std::abs(down - expectedDb) < 1, qPrintable(QString("ducked by %1 dB").arg(down)));
        QVERIFY2(std::abs(back) < 1, qPrintable(QString("%1 dB short after the speech").arg(back)));
    }

    // A DAPT description that writes the programme's level (tta:gain) gets
    // that level for its whole time, in place of the program's own 8 dB of
    // ducking, and full level before and after it. The hum's first stretch
    // is the programme's start.
    void writtenGainInPlaceOfDucking()
    {
        const auto samples = playHum(Dapt("<div begin=\"2s\" end=\"6s\" tta:gain=\"0.25\"><p>a description over the "
                                          "hum</p></div>"),
                                     {}, 9000, QProcessEnvironment::systemEnvironment(), "hum.ttml");
        const auto stretches = humAndSpeech(samples);
        int start = 0;
        while (start < stretches.size() && stretches[start].hum < 500)
            ++start;
        QVERIFY2(start + 85 < stretches.size(), "no hum heard");
        QVERIFY2(std::any_of(stretches.begin() + start + 20, stretches.begin() + start + 60,
                             [](const Stretch &stretch) { return stretch.speech; }),
                 "the description was not heard");
        expectDownAndBack(stretches, start, {25, 55}, 12.0, {70, 80});
    }

    // A faster voice speaks the same description in a shorter stretch.
    void rateChangesTheVoice()
    {
        const QByteArray script = "WEBVTT\n\n00:01.000 --> 00:03.000\n"
                                  "one two three four five six seven eight nine ten\n";
        const int slow = firstSpeechLength(playHum(script, {"--rate", "-40"}, 7000));
        const int fast = firstSpeechLength(playHum(script, {"--rate", "60"}, 7000));
        qInfo("spoken in %d ms slowly, %d ms fast", slow, fast);
        QVERIFY2(slow > 0 && fast > 0, "no speech heard");
        QVERIFY2(fast * 4 < slow * 3, "the faster voice did not speak faster");
    }

    // Extended description: the video waits while a long description runs
    // past its own end time, and plays on when it ends. On the
    // recording the hum stops for the wait, with the voice going on, and
    // the next cue is spoken after it.
    void extendedDescriptionWaitsForTheVoice_data()
    {
        QTest::addColumn<bool>("noEvents");
        QTest::newRow("the service's begin and end") << false;
        QTest::newRow("the speech as heard") << true;
    }

    void extendedDescriptionWaitsForTheVoice()
    {
        QFETCH(bool, noEvents);
        const auto samples = playHum("WEBVTT\n\n00:01.000 --> 00:02.000\n"
                                     "this description is far too long for the two seconds it has before the next\n\n"
                                     "00:03.000 --> 00:03.500\neight\n",
                                     {"--extended-description", "--duck", "0"}, 9000, environment(noEvents));
        const auto stretches = humAndSpeech(samples);
        const auto [firstHum, waitStart, waitEnd] = waitOf(stretches);
        QVERIFY2(firstHum >= 0 && waitStart > firstHum && waitEnd > waitStart, "the video never waited");
        qInfo("the hum began at %d ms, stopped at %d ms, went on at %d ms", firstHum * 100, waitStart * 100,
              waitEnd * 100);
        // It waits at the description's own end, 2 s into the video.
        QVERIFY2(std::abs((waitStart - firstHum) * 100 - 2000) <= 300, "the video did not wait at the cue's end");
        // The description goes on over the wait; the next cue comes after it.
        int spokenInWait = 0;
        for (int i = waitStart; i < waitEnd; ++i)
            spokenInWait += stretches[i].speech;
        QVERIFY2(spokenInWait * 2 >= waitEnd - waitStart - 2, "the voice did not go on while the video waited");
        int lastSpeech = waitEnd;
        while (lastSpeech > waitStart && !stretches[lastSpeech].speech)
            --lastSpeech;
        qInfo("the video went on %d ms after the last 100 ms of the description", (waitEnd - lastSpeech) * 100);
        bool nextCue = false;
        for (int i = waitEnd; i < std::min<int>(waitEnd + 15, stretches.size()); ++i)
            nextCue = nextCue || stretches[i].speech;
        QVERIFY2(nextCue, "the next cue was not spoken once the video went on");
    }

    // A description's recording in place of its speech: heard on its
    // moment, the programme ducked under it as under the voice and back
    // after it. In the film's first second too: the film waits for the
    // recordings' stream to start.
    void recordingDuckedUnderOnItsMoment_data()
    {
        QTest::addColumn<int>("begin");
        QTest::newRow("2 s in") << 2000;
        QTest::newRow("0.3 s in, as the film starts") << 300;
    }
    void recordingDuckedUnderOnItsMoment()
    {
        QFETCH(int, begin);
        const QByteArray at = QByteArray::number(begin) + "ms";
        const auto samples =
            playHum(Dapt("<div begin=\"" + at + "\" end=\"4s\"><p>" + Recording(1500) + "A door.</p></div>"), {},
                    7000, QProcessEnvironment::systemEnvironment(), "hum.ttml");
        const auto stretches = humAndSpeech(samples);
        const int start = waitOf(stretches).firstHum;
        QVERIFY2(start >= 0 && start + 60 < stretches.size(), "no hum heard");
        int heard = start;
        while (heard < stretches.size() && !stretches[heard].speech)
            ++heard;
        qInfo("the recording heard %d ms into the programme", (heard - start) * 100);
        QVERIFY2(std::abs((heard - start) * 100 - begin) <= 100, "the recording was not heard on its moment");
        // The level before it is measured over the programme's first
        // seconds.
        if (begin >= 2000)
            expectDownAndBack(stretches, start, {25, 33}, 8.0, {45, 55});
    }

    // Extended description waits for a recording that runs past its
    // description's end, as for the voice, and goes on when it ends.
    void extendedDescriptionWaitsForTheRecording()
    {
        const auto samples = playHum(Dapt("<div begin=\"1s\" end=\"2s\"><p>" + Recording(2500) + "A door.</p></div>"),
                                     {"--extended-description", "--duck", "0"}, 7000,
                                     QProcessEnvironment::systemEnvironment(), "hum.ttml");
        const auto [firstHum, waitStart, waitEnd] = waitOf(humAndSpeech(samples));
        QVERIFY2(firstHum >= 0 && waitStart > firstHum && waitEnd > waitStart, "the video never waited");
        qInfo("the hum began at %d ms, stopped at %d ms, went on at %d ms", firstHum * 100, waitStart * 100,
              waitEnd * 100);
        // It waits at the description's end, 2 s in, until the recording
        // ends at 3.5 s.
        QVERIFY2(std::abs((waitStart - firstHum) * 100 - 2000) <= 300, "the video did not wait at the cue's end");
        QVERIFY2(std::abs((waitEnd - firstHum) * 100 - 3500) <= 300, "the video did not go on at the recording's end");
    }

    // Choices made in the window are remembered; a run that changes
    // nothing writes no file.
    void choicesPersist()
    {
        QTemporaryDir config;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("XDG_CONFIG_HOME", config.path());
        const QString file = config.filePath("cuevox/cuevox.conf");
        playHum("WEBVTT\n", {}, 1500, environment);
        QVERIFY2(!QFile::exists(file), "a run that changed nothing wrote settings");

        QVERIFY(m_program.install("", QByteArray()) && m_program.addFixture("hum.wav", "hum.wav"));
        QVERIFY(m_program.startWith({m_program.filePath("hum.wav")}, environment));
        const QStringList windows = desktop::waitForWindows("hum\\.wav \\(no script\\) - Cuevox", 1);
        QCOMPARE(windows.size(), 1);
        QTest::qWait(500);
        press(windows.first(), "F6");
        press(windows.first(), "ctrl+e");
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(file), 5000);
        m_program.closeAndExpectExitZero(windows.first());
        QSettings saved(file, QSettings::IniFormat);
        QCOMPARE(saved.value("voice/rate").toInt(), 10);
        QCOMPARE(saved.value("extendedDescription").toBool(), true);
    }
};

QTEST_GUILESS_MAIN(TestDescribed)
#include "tst_described.moc"
