/*
 * Starts the built cuevox program as a child process with --check and compares its standard
 * output, standard error and exit status with what the script and video should give. The rows of
 * status_data() are templates: status() writes the script, puts real paths in place of the markers
 * in both the arguments and the expected texts, then runs the program. The tests with films of
 * measured length or sound pick the numbers out of the report instead and allow a tolerance. The
 * share that stops answering is mounted once before the tests, and rows that need it are skipped
 * where it cannot be had.
 */
#include "scriptfolder.h"
#include "stallfs.h"
#include "trackedfilm.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

// cuevox --check run as a describer or a script runs it: no display, the
// report on standard output, the exit status telling what was found.
class TestCheckCommand : public QObject
{
    Q_OBJECT

private:
    // Scripts are written here and generated films are put beside them, so a test can name both
    // through one folder.
    ScriptFolder m_scripts;
    // A script and a video on a share that stops answering: no byte comes.
    StallFs m_share;

    struct Run
    {
        // Stays at -1 when the program hung, crashed or did not start. The tests expect 0, 1 or 2,
        // so such a run cannot pass for a real result.
        int status = -1;
        QString out;
        QString err;
    };

    // QProcess buffers both streams while it waits, so they can be read after the exit, and a long
    // report does not block the child on a full pipe.
    static Run run(const QStringList &arguments)
    {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Nothing of a desktop is needed.
        environment.remove("DISPLAY");
        environment.remove("WAYLAND_DISPLAY");
        process.setProcessEnvironment(environment);
        process.start(QStringLiteral(CUEVOX_EXECUTABLE), arguments);
        // waitForFinished() is false after 60 s and also when the program could not be started;
        // exitStatus() tells a crash from an ordinary exit. The empty Run carries the status -1,
        // and the QProcess destructor kills a child that is still running.
        if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit)
            return {};
        return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
                QString::fromUtf8(process.readAllStandardError())};
    }

private slots:
    void initTestCase()
    {
        // Both files are put in before the mount. Where the share is unavailable nothing is
        // mounted, and status() skips the rows with %f, so the other rows still run.
        if (StallFs::unavailable().isEmpty()) {
            QVERIFY(m_share.add("dub.txt", "[00:00.01]one\n"));
            QVERIFY(m_share.addCopy(CUEVOX_FIXTURES "/short.wmv"));
            QVERIFY(m_share.mount(0));
        }
    }

    void status_data()
    {
        QTest::addColumn<QByteArray>("script");
        // %s: the script's path; %m: the test videos' folder; %f: the share
        // that stops answering; %d: the script's folder.
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("out");
        QTest::addColumn<QString>("err");

        // The listing has start, end and text separated by tabs, then an empty line and the
        // summary. A line script states no end, so the middle column is empty: [00:00.01] becomes
        // 1.000, two tabs and the text.
        QTest::newRow("no problems") << QByteArray("[00:00.01]one\n[00:00.02]two\n") << QStringList{"--check", "%s"}
                                     << 0 << "1.000\t\tone\n2.000\t\ttwo\n\n%s: line format, 2 cues, no problems.\n"
                                     << "";
        // A cue without text is still listed, with nothing after its second tab, and the problem
        // names the script's line. Status 1 tells of problems found, as against 2 for a check that
        // could not be made.
        QTest::newRow("problems") << QByteArray("[00:00.01]\n") << QStringList{"--check", "%s"} << 1
                                  << "1.000\t\t\n\n%s:1: The cue has no text; nothing is spoken.\n"
                                     "%s: line format, 1 cue, 1 problem.\n"
                                  << "";
        // Read from the file whole: a NUL neither ends the script nor keeps a cue out.
        QTest::newRow("WebVTT: a NUL, an end before the start")
            << QByteArray("WEBVTT\n\n00:02.000 --> 00:01.000\none\n\n00:03.000 --> 00:04.000\na\0b\n", 65)
            << QStringList{"--check", "%s"} << 1
            << QString::fromUtf8("2.000\t1.000\tone\n3.000\t4.000\ta\uFFFDb\n\n%s:3: This cue ends at 1.000, before "
                                 "it starts at 2.000; the player speaks it at its start, as a cue without an end "
                                 "time.\n%s: WebVTT, 2 cues, 1 problem.\n")
            << "";
        // The fixture lasts 3 s, so the cue at 1 s is inside it and the report is the same as
        // without a video.
        QTest::newRow("with a video, no problems")
            << QByteArray("[00:00.01]one\n") << QStringList{"--check", "%s", "%m/short.wmv"} << 0
            << "1.000\t\tone\n\n%s: line format, 1 cue, no problems.\n"
            << "";
        // A null QByteArray, unlike an empty one, tells status() to write no script and use a path
        // where there is no file.
        QTest::newRow("script missing") << QByteArray() << QStringList{"--check", "%s"} << 2 << ""
                                        << "cuevox: Cannot open file \"%s\". No such file or directory\n";
        QTest::newRow("video not a video")
            << QByteArray("[00:00.01]one\n") << QStringList{"--check", "%s", "%m/notmedia.wmv"} << 2 << ""
            << "cuevox: Cannot read the length of \"%m/notmedia.wmv\". Could not determine type of stream\n";
        // Given up after a bounded wait: the script's 10 s, the video's 12 s.
        QTest::newRow("script on a share that stops answering")
            << QByteArray() << QStringList{"--check", "%f/dub.txt"} << 2 << ""
            << "cuevox: Cannot read file \"%f/dub.txt\". The file did not finish reading within 10 seconds\n";
        QTest::newRow("video on a share that stops answering")
            << QByteArray("[00:00.01]one\n") << QStringList{"--check", "%s", "%f/short.wmv"} << 2 << ""
            << "cuevox: Cannot read the length of \"%f/short.wmv\". It took too long to read\n";
        // A video alone: its text track of descriptions checked against it
        // (trackedfilm.h, 6 s).
        QTest::newRow("a video's text track")
            << QByteArray() << QStringList{"--check", "%d/film.mkv"} << 0
            << "2.000\t4.000\tA red door & a key\n\n%d/film.mkv: its text track, 1 cue, no problems.\n"
            << "";
        // GStreamer 1.22 has no decoder for a WebVTT track in Matroska; the
        // film's length is read all the same, as playback plays it.
        QTest::newRow("with a video that has a WebVTT track")
            << QByteArray("[00:00.01]one\n") << QStringList{"--check", "%s", "%d/film.mkv"} << 0
            << "1.000\t\tone\n\n%s: line format, 1 cue, no problems.\n"
            << "";
        // Usage errors: nothing may appear on standard output. The rows pass no script, so
        // status() has nothing to write for them.
        QTest::newRow("no script") << QByteArray() << QStringList{"--check"} << 2 << ""
                                   << "cuevox: --check takes a script and, optionally, its video: --check SCRIPT "
                                      "[VIDEO]\n";
        QTest::newRow("three files") << QByteArray() << QStringList{"--check", "a", "b", "c"} << 2 << ""
                                     << "cuevox: --check takes a script and, optionally, its video: --check SCRIPT "
                                        "[VIDEO]\n";
        QTest::newRow("unknown option") << QByteArray() << QStringList{"--check", "--bogus", "a"} << 2 << ""
                                        << "cuevox: Unknown option 'bogus'.\n";
    }

    void status()
    {
        QFETCH(QByteArray, script);
        QFETCH(QStringList, arguments);
        QFETCH(int, status);
        QFETCH(QString, out);
        QFETCH(QString, err);

        const bool onShare = arguments.join(u' ').contains("%f");
        // Looks for %f while the marker is still in the arguments; after the replacement below it
        // could no longer be found. Only the rows on the share are skipped.
        if (const QString why = StallFs::unavailable(); onShare && !why.isEmpty())
            QSKIP(qPrintable(why));
        // isNull() and not isEmpty(), so that a row could still ask for an empty script file.
        const QString path = script.isNull() ? m_scripts.filePath("missing.txt") : m_scripts.write(script);
        QVERIFY(!path.isEmpty());
        const QString folder = QFileInfo(path).absolutePath();
        // The film is made just for the rows that name it, and before the markers are replaced,
        // since the test is on the literal %d/film.mkv.
        if (arguments.contains("%d/film.mkv")) {
            QString why;
            QVERIFY2(!trackedfilm::make(QDir(folder), "film.mkv", 6, &why).isEmpty(), qPrintable(why));
        }
        // The expected texts get the same paths as the arguments, because the program's messages
        // repeat the path as it was given.
        for (QString *text : {&out, &err}) {
            text->replace("%s", path).replace("%m", CUEVOX_FIXTURES).replace("%f", m_share.path()).replace("%d",
                                                                                                          folder);
        }
        for (QString &argument : arguments) {
            argument.replace("%s", path).replace("%m", CUEVOX_FIXTURES).replace("%f", m_share.path()).replace("%d",
                                                                                                             folder);
        }
        QElapsedTimer clock;
        clock.start();
        // this-> is needed: the local variable run is already in scope in its own initializer and
        // hides the function.
        const Run run = this->run(arguments);
        // Only a hang would take this long.
        QVERIFY2(clock.elapsed() < 20000, qPrintable(QString("took %1 ms").arg(clock.elapsed())));
        // Standard error is compared first, so an unexpected failure shows the program's message
        // and not just a different status.
        QCOMPARE(run.err, err);
        QCOMPARE(run.out, out);
        QCOMPARE(run.status, status);
    }

    void cueAfterTheVideo_data()
    {
        QTest::addColumn<QString>("film");
        QTest::addColumn<double>("end");
        // The starts of the cues that should be reported. The script has cues at 3.5 and 5 s: an
        // end at 3.0 leaves both too late, an end at 3.8 only the second.
        QTest::addColumn<QStringList>("after");
        // The video's length as GStreamer reads it; the fixture lasts 3 s.
        QTest::newRow("WMV") << QStringLiteral(CUEVOX_FIXTURES "/short.wmv") << 3.0
                             << QStringList{"3.500", "5.000"};
        // 3 s whose sound starts 0.8 s into its own time: playback speaks a
        // cue until 3.8, so the check counts to there, not to 3.0.
        QTest::newRow("MPEG-TS") << QStringLiteral("short.ts") << 3.8 << QStringList{"5.000"};
    }

    void cueAfterTheVideo()
    {
        QFETCH(QString, film);
        QFETCH(double, end);
        QFETCH(QStringList, after);
        // A bare file name stands for a film to be made by ffmpeg in the scripts' folder; the
        // fixture's path is used as it is.
        if (QFileInfo(film).isRelative()) {
            film = m_scripts.filePath(film);
            QCOMPARE(QProcess::execute("ffmpeg", {"-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                                  "testsrc=size=160x120:rate=25:duration=3", "-f", "lavfi", "-i",
                                                  "sine=frequency=440:duration=3", "-c:v", "libx264", "-c:a", "aac",
                                                  film}),
                     0);
        }
        const QString path = m_scripts.write("WEBVTT\n\n00:03.500 --> 00:03.700\none\n\n00:05.000 --> 00:05.500\n"
                                             "five\n");
        const Run run = this->run({"--check", path, film});
        QCOMPARE(run.status, 1);
        // The path is escaped because its dots would otherwise match any character. The first
        // group is the cue's start, the second the end the program counted to.
        const QRegularExpression problem(QRegularExpression::escape(path)
                                         + ":\\d+: This cue is due at (\\d\\.\\d{3}), after the video ends at "
                                           "(\\d\\.\\d{3}); it is never spoken\\.\n");
        QStringList due;
        for (QRegularExpressionMatchIterator matches = problem.globalMatch(run.out); matches.hasNext();) {
            const QRegularExpressionMatch match = matches.next();
            due << match.captured(1);
            // The end is measured from the film, so it may differ by up to 0.1 s; the cues' starts
            // come from the script and are compared exactly.
            QVERIFY2(qAbs(match.captured(2).toDouble() - end) < 0.1, qPrintable(run.out));
        }
        QCOMPARE(due, after);
    }

    // A film with dialogue at known times (tools/make-speech-movie.sh): a
    // cue in a pause passes, one over a line is reported with how much.
    void cueOverDialogue()
    {
        QProcess make;
        make.start("bash", {CUEVOX_SOURCE_DIR "/tools/make-speech-movie.sh", m_scripts.filePath(".")});
        // Making the film gets two minutes, longer than a check, since a whole film with speech is
        // built here.
        QVERIFY(make.waitForFinished(120000));
        QCOMPARE(make.exitCode(), 0);
        // The film speaks at 17.000-18.834; six words take 2 s.
        const QString path = m_scripts.write("[00:00.04]a dog barks\n[00:00.17]a car passes in the rain\n");
        const Run run = this->run({"--check", path, m_scripts.filePath("speech.mkv")});
        QCOMPARE(run.status, 1);
        const QRegularExpression problem(QRegularExpression::escape(path)
                                         + ":2: This cue is spoken over (\\d\\.\\d) s of dialogue in the programme "
                                           "\\(from (\\d+\\.\\d{3})\\)\\.\n");
        const QRegularExpressionMatch match = problem.match(run.out);
        QVERIFY2(match.hasMatch(), qPrintable(run.out));
        QVERIFY2(qAbs(match.captured(1).toDouble() - 1.8) <= 0.2, qPrintable(run.out));
        QVERIFY2(qAbs(match.captured(2).toDouble() - 17.0) <= 0.2, qPrintable(run.out));
        // Exactly one problem: the cue at 4 s, in a pause, must not be reported.
        QVERIFY2(run.out.endsWith(": line format, 2 cues, 1 problem.\n"), qPrintable(run.out));
    }

    void helpTellsOfTheCheck()
    {
        const Run run = this->run({"--help"});
        QCOMPARE(run.status, 0);
        // simplified() turns line breaks and runs of spaces into single spaces, so a phrase is
        // found even where the help text wraps.
        for (const char *text : {"--check SCRIPT [VIDEO]", "Exit", "2: a usage error or a file"})
            QVERIFY2(run.out.simplified().contains(QLatin1String(text)), text);
    }
};

// Runs without a GUI application, so the test itself needs no display either.
QTEST_GUILESS_MAIN(TestCheckCommand)
#include "tst_checkcommand.moc"
