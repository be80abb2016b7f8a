#include "desktop.h"
#include "fakessip.h"
#include "gstplugins.h"
#include "program.h"
#include "ssipproxy.h"
#include "stallfs.h"
#include "stoppedprocess.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDirIterator>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// The real executable on the test desktop, given what goes wrong for real
// users: absurd scripts, no sound server, files that are no files, services
// that stop answering, a GStreamer that lacks plugins; and it must write no
// file. Whatever happens, the window answers and closing it ends the program
// promptly, leaving no process of its own behind.
class TestFailures : public QObject
{
    Q_OBJECT

private:
    Program m_program;
    // This test's children before the program started.
    QSet<pid_t> m_before;
    // Sockets and recordings, apart from the data folder.
    std::unique_ptr<QTemporaryDir> m_work;
    std::unique_ptr<SsipProxy> m_proxy;
    // A share that stops answering, for a file linked to it.
    std::unique_ptr<StallFs> m_share;

    static QString speechServiceSocket()
    {
        return qEnvironmentVariable("XDG_RUNTIME_DIR") + "/speech-dispatcher/speechd.sock";
    }

    // The desktop's environment, with the program's speech going through the
    // proxy to the real service.
    QProcessEnvironment speechThroughProxy()
    {
        m_proxy = std::make_unique<SsipProxy>(m_work->filePath("ssip.sock"), speechServiceSocket());
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("SPEECHD_ADDRESS", m_proxy->address());
        return environment;
    }

    // The one other window titled as the program's: its error box.
    static QString otherWindow(const QStringList &windows, const QString &main)
    {
        for (const QString &window : windows)
            if (window != main)
                return window;
        return {};
    }

    static void pressOk(const QString &box)
    {
        desktop::run("xdotool", {"windowfocus", "--sync", box});
        desktop::run("xdotool", {"key", "Return"});
    }

    // Pause stops the picture and a second Pause sets it going again: the
    // window takes clicks and paints.
    static void expectPauseAndResumeWork(const QString &window)
    {
        QVERIFY2(desktop::pictureMoves(window), "the picture stands still before Pause");
        desktop::click(window, desktop::PauseButton);
        QTest::qWait(700);
        const QImage paused = desktop::panelPicture(window);
        QTest::qWait(1000);
        QVERIFY2(desktop::panelPicture(window) == paused, "the picture moves on after Pause");
        desktop::click(window, desktop::PauseButton);
        QVERIFY2(desktop::pictureMoves(window), "the picture stands still after the second Pause");
    }

    // Every path below `root` with its size and modification time, sorted;
    // folders count, so a file made and removed again shows too.
    static QStringList snapshot(const QString &root)
    {
        QStringList entries;
        QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            it.next();
            const QFileInfo info = it.fileInfo();
            entries << QString("%1 %2 %3").arg(info.filePath()).arg(info.isDir() ? 0 : info.size())
                           .arg(info.lastModified().toMSecsSinceEpoch());
        }
        entries.sort();
        return entries;
    }

    static QByteArray sha256(const QString &fileName)
    {
        QFile file(fileName);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        QCryptographicHash hash(QCryptographicHash::Sha256);
        hash.addData(&file);
        return hash.result().toHex();
    }

    // Processes running as this test's children, but for those in `known`.
    // This test is a subreaper, so whatever the program started and left
    // running becomes its child when the program ends. Those already ended
    // are collected.
    static QSet<pid_t> children(const QSet<pid_t> &known = {})
    {
        QSet<pid_t> found;
        for (const QString &entry : QDir("/proc").entryList(QDir::Dirs)) {
            const pid_t pid = entry.toInt();
            if (pid <= 0 || known.contains(pid))
                continue;
            QFile stat("/proc/" + entry + "/stat");
            if (!stat.open(QIODevice::ReadOnly))
                continue;
            // "pid (name) state ppid ...": the name may hold blanks.
            const QByteArray line = stat.readAll();
            const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
            if (fields.size() < 2 || fields.at(1).toInt() != ::getpid())
                continue;
            if (fields.at(0) == "Z")
                ::waitpid(pid, nullptr, WNOHANG);
            else
                found << pid;
        }
        return found;
    }

    // Starts the program as Program::start does, through setpriv when the
    // program must not read what its user's permissions forbid: root reads
    // any file unless its capabilities to override them are dropped.
    bool startProgram(const QProcessEnvironment &environment, bool asPermissionsSay = false)
    {
        m_before = children();
        if (!asPermissionsSay || ::geteuid() != 0)
            return m_program.start(environment);
        if (!desktop::windows("(.* - )?Cuevox").isEmpty())
            return false;
        QProcess &process = m_program.process();
        process.setProcessEnvironment(environment);
        process.setProcessChannelMode(QProcess::ForwardedChannels);
        process.start("setpriv", {"--bounding-set", "-dac_override,-dac_read_search", "--",
                                  m_program.filePath("cuevox")});
        return process.waitForStarted();
    }

    static bool isErrorBox(const QString &window)
    {
        // The main window is 435 design pixels high; a box much less.
        return desktop::geometry(window).height() < 300;
    }

    // Answers every error box that comes before the main window, as a user
    // would; returns the main window, and counts the boxes.
    static QString mainWindowAfterBoxes(int &boxes, int timeoutMs = 60000)
    {
        boxes = 0;
        QSet<QString> answered;
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < timeoutMs) {
            for (const QString &window : desktop::windows("Cuevox")) {
                if (answered.contains(window))
                    continue;
                // A window just mapped may not have its size yet.
                QTest::qWait(200);
                if (!isErrorBox(window))
                    return window;
                answered << window;
                ++boxes;
                pressOk(window);
            }
            QTest::qWait(50);
        }
        return {};
    }

    // A part of the window as the screen shows it, in design pixels scaled
    // as the window is.
    static QImage picture(const QString &window, const QRect &design)
    {
        const QRect rect = desktop::geometry(window);
        const double scale = rect.width() / 522.0;
        const QRect part(rect.left() + int(design.x() * scale), rect.top() + int(design.y() * scale),
                         int(design.width() * scale), int(design.height() * scale));
        QTemporaryFile file(QDir::tempPath() + "/cuevox-part-XXXXXX.png");
        if (!file.open())
            return {};
        QProcess::execute("import", {"-window", "root", "-crop",
                                     QString("%1x%2+%3+%4").arg(part.width()).arg(part.height())
                                         .arg(part.left()).arg(part.top()),
                                     file.fileName()});
        return QImage(file.fileName());
    }

    // Does what the user does with the mouse, from the design point `from`
    // to `to` (the same point: a click), and returns how long the part of
    // the window took to show it on the screen, to the end of the
    // screenshot that first shows it; -1 when it did not within 10 s.
    static qint64 answersIn(const QString &window, const QRect &part, QPoint from, QPoint to)
    {
        const QImage before = picture(window, part);
        const QRect rect = desktop::geometry(window);
        const double scale = rect.width() / 522.0;
        const auto screen = [&](QPoint design) {
            return rect.topLeft() + QPoint(int(design.x() * scale), int(design.y() * scale));
        };
        const QPoint start = screen(from);
        const QPoint end = screen(to);
        QElapsedTimer clock;
        clock.start();
        desktop::run("xdotool", {"mousemove", QString::number(start.x()), QString::number(start.y()), "mousedown",
                                 "1", "mousemove", QString::number(end.x()), QString::number(end.y()), "mouseup", "1"});
        while (clock.elapsed() < 10000) {
            const QImage now = picture(window, part);
            if (!before.isNull() && !now.isNull() && now != before)
                return clock.elapsed();
            QTest::qWait(20);
        }
        return -1;
    }

    static void expectAnswerWithinASecond(qint64 answered, const char *what)
    {
        QVERIFY2(answered >= 0 && answered <= 1000,
                 qPrintable(QString("the window answered %1 after %2 ms").arg(what).arg(answered)));
    }

    // Pause pressed while playing: the transport bar shows Play usable again,
    // or, pressed while paused, greyed again.
    static void expectPauseAnswersWithinASecond(const QString &window)
    {
        const QRect bar(240, 392, 57, 30);
        expectAnswerWithinASecond(answersIn(window, bar, desktop::PauseButton, desktop::PauseButton),
                                  "a click on Pause");
    }

    // The one error box that comes beside the window: OK closes it, and the
    // window then answers Pause promptly, paused and playing again.
    static void closeTheBoxAndExpectPauseAnswers(const QString &main)
    {
        closeTheBox(main);
        expectPauseAnswersWithinASecond(main);
        expectPauseAnswersWithinASecond(main);
    }

    static void closeTheBox(const QString &main)
    {
        const QStringList withBox = desktop::waitForWindows("Cuevox", 2, 20000);
        QCOMPARE(withBox.size(), 2);
        pressOk(otherWindow(withBox, main));
        QTRY_COMPARE_WITH_TIMEOUT(desktop::windows("Cuevox"), QStringList{main}, 5000);
    }

    // The volume slider's handle dragged from where it stands (design y:
    // 24 at the top, 196 at the middle) to elsewhere moves. With no video
    // open Pause does nothing to see, and this shows the window answers.
    static void expectSliderAnswersWithinASecond(const QString &window, int fromY = 24, int toY = 200)
    {
        const QRect slider(488, 16, 25, 361);
        expectAnswerWithinASecond(answersIn(window, slider, QPoint(500, fromY), QPoint(500, toY)),
                                  "a drag of the volume slider");
    }

    // Closes the window as a user would: the program ends by itself within
    // 2 s, with exit code 0, and leaves no process of its own running.
    void closeAndExpectPromptExit(const QString &window)
    {
        QProcess &process = m_program.process();
        QElapsedTimer clock;
        clock.start();
        desktop::close(window);
        QVERIFY(process.waitForFinished(15000));
        const qint64 took = clock.elapsed();
        qInfo("the program ended %lld ms after its window was closed", took);
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), 0);
        QVERIFY2(took <= 2000, qPrintable(QString("the program ended %1 ms after its window was closed").arg(took)));
        QTest::qWait(300);
        const QSet<pid_t> left = children(m_before);
        QVERIFY2(left.isEmpty(), qPrintable(QString("%1 processes left behind").arg(left.size())));
    }

    // Makes the named file of the data folder a thing that is no script or
    // video file.
    bool makeBadFile(const QString &name, const QString &kind)
    {
        const QString path = m_program.filePath(name);
        const QByteArray encoded = QFile::encodeName(path);
        if (kind == "named pipe")
            return ::mkfifo(encoded.constData(), 0600) == 0;
        if (kind == "link to /dev/zero")
            return QFile::link("/dev/zero", path);
        if (kind == "folder")
            return QDir().mkpath(path);
        if (kind == "unreadable") {
            QFile file(path);
            return file.open(QIODevice::WriteOnly) && file.write("[00:00.01]one\n") > 0
                   && file.setPermissions(QFileDevice::Permissions());
        }
        if (kind == "on a share that stops answering") {
            // A link to a copy whose first byte never comes.
            m_share = std::make_unique<StallFs>();
            const bool video = name == "movie.wmv";
            const bool added = video ? m_share->addCopy(CUEVOX_FIXTURES "/beeps.wmv")
                                     : m_share->add(name, "[00:00.01]one\n");
            return added && m_share->mount(0) && QFile::link(m_share->filePath(video ? "beeps.wmv" : name), path);
        }
        if (kind == "over the limit") {
            // 4 GiB and one byte, and no block of it on the disk.
            QFile file(path);
            return file.open(QIODevice::WriteOnly) && file.resize(qint64(std::numeric_limits<quint32>::max()) + 1);
        }
        return false;
    }

    static QByteArray tenMegabytesOfWords()
    {
        return QByteArray("lorem ipsum dolor ").repeated(10'000'000 / 18);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(::prctl(PR_SET_CHILD_SUBREAPER, 1) == 0);
    }

    void init()
    {
        const QString why = desktop::unavailable();
        if (!why.isEmpty())
            QFAIL(qPrintable(why));
        m_work = std::make_unique<QTemporaryDir>();
    }

    void cleanup()
    {
        m_program.kill();
        m_proxy.reset();
        m_share.reset();
    }

    // A line of 10 MB between well-formed cues. A head that cannot be read
    // brings one error box, promptly (a box quoting all of it once took
    // minutes to lay out, the window frozen meanwhile); a well-formed one is
    // spoken without stopping the window. Either way the window goes on
    // taking clicks, and every other cue is handed over once, in order.
    void tenMegabyteLine_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<bool>("reported");
        QTest::addColumn<QStringList>("handedOver");

        QTest::newRow("seconds field of 10 MB") << "[00:00.1" + QByteArray(10'000'000, 'x') + "]bad" << true
                                                << QStringList{"one", "three", "four"};
        QTest::newRow("10 MB of digits") << "[00:00." + QByteArray(10'000'000, '9') + "]bad" << true
                                         << QStringList{"one", "three", "four"};
        QTest::newRow("cue of 10 MB of words") << "[00:00.02]" + tenMegabytesOfWords() << false
                                               << QStringList{"one", "lorem ipsum dolor lo", "three", "four"};
    }

    void tenMegabyteLine()
    {
        QFETCH(QByteArray, line);
        QFETCH(bool, reported);
        QFETCH(QStringList, handedOver);

        QVERIFY(m_program.install("beeps.wmv", "[00:00.01]one\n" + line + "\n[00:00.03]three\n[00:00.04]four\n"));
        QVERIFY(m_program.start(speechThroughProxy()));
        const QStringList windows = desktop::waitForWindows("Cuevox", 1);
        QCOMPARE(windows.size(), 1);
        const QString main = windows.first();
        desktop::click(main, desktop::PlayButton);

        if (reported) {
            // Due at once after the first cue; a box shows in well under a
            // second, so this only catches a hang.
            const QStringList withBox = desktop::waitForWindows("Cuevox", 2, 20000);
            QCOMPARE(withBox.size(), 2);
            const QString box = otherWindow(withBox, main);
            const QRect boxRect = desktop::geometry(box);
            QVERIFY2(boxRect.width() < 800 && boxRect.height() < 300,
                     qPrintable(QString("error box of %1 x %2").arg(boxRect.width()).arg(boxRect.height())));
            pressOk(box);
            QTRY_COMPARE_WITH_TIMEOUT(desktop::windows("Cuevox"), QStringList{main}, 5000);
        } else {
            // The long cue is due a second after the first.
            QTRY_COMPARE_WITH_TIMEOUT(m_proxy->texts().size(), 1, 10000);
            QTest::qWait(1500);
        }
        expectPauseAndResumeWork(main);
        QTRY_COMPARE_WITH_TIMEOUT(m_proxy->heads(), handedOver, 15000);
        // Nothing more: no second box, no cue twice.
        QTest::qWait(1500);
        QCOMPARE(desktop::windows("Cuevox"), QStringList{main});
        QCOMPARE(m_proxy->heads(), handedOver);
        m_program.closeAndExpectExitZero(main);
    }

    // A script of a million lines: the first three lie within the video, the
    // rest long after it. The window comes, the first three are heard in
    // order, and the window closes.
    void millionLineScript()
    {
        QByteArray dub = "[00:00.01]one\n[00:00.03]two\n[00:00.05]three\n";
        dub.reserve(24'000'000);
        for (int i = 3; i < 1'000'000; ++i) {
            // From one minute to 99, in order.
            const int second = 60 + int(qint64(i) * 5880 / 1'000'000);
            dub += QString::asprintf("[00:%02d.%02d]cue %d\n", second / 60, second % 60, i + 1).toLatin1();
        }
        QVERIFY(m_program.install("beeps.wmv", dub));
        desktop::Recorder recorder(m_work->filePath("monitor.raw"));
        QVERIFY(m_program.start(speechThroughProxy()));
        const QStringList windows = desktop::waitForWindows("Cuevox", 1, 60000);
        QCOMPARE(windows.size(), 1);
        desktop::click(windows.first(), desktop::PlayButton);
        QTRY_COMPARE_WITH_TIMEOUT(m_proxy->texts(), (QStringList{"one", "two", "three"}), 15000);
        QTRY_COMPARE_WITH_TIMEOUT(desktop::speechOnsets(recorder.samples()).size(), 3, 10000);
        QTest::qWait(1500);
        QCOMPARE(m_proxy->texts().size(), 3);
        QCOMPARE(desktop::speechOnsets(recorder.samples()).size(), 3);
        QCOMPARE(desktop::windows("Cuevox"), windows);
        m_program.closeAndExpectExitZero(windows.first());
    }

    // No sound server to be had, and none may be started for the program:
    // the video plays on without sound, the window takes clicks, and the
    // program ends cleanly.
    void noSoundServer()
    {
        QVERIFY(m_program.install("tone.wmv", ""));
        const QString runtime = m_work->filePath("runtime");
        const QString home = m_work->filePath("home");
        QVERIFY(QDir().mkpath(runtime));
        QVERIFY(QDir().mkpath(home));
        QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QFile clientConf(m_work->filePath("client.conf"));
        QVERIFY(clientConf.open(QIODevice::WriteOnly));
        clientConf.write("autospawn = no\n");
        clientConf.close();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("PULSE_SERVER", "unix:" + m_work->filePath("no-such-pulse.sock"));
        environment.insert("PULSE_CLIENTCONFIG", clientConf.fileName());
        environment.insert("XDG_RUNTIME_DIR", runtime);
        environment.insert("HOME", home);
        environment.insert("SPEECHD_ADDRESS", "unix_socket:" + speechServiceSocket());

        desktop::Recorder recorder(m_work->filePath("monitor.raw"));
        QVERIFY(m_program.start(environment));
        const QStringList windows = desktop::waitForWindows("Cuevox", 1);
        QCOMPARE(windows.size(), 1);
        const QString main = windows.first();
        desktop::click(main, desktop::PlayButton);
        QTest::qWait(1000);
        // Not asked for, but worth knowing: whether anything was said.
        qInfo() << "windows after Play:" << desktop::windows("Cuevox").size();
        QCOMPARE(desktop::windows("Cuevox"), QStringList{main});
        expectPauseAndResumeWork(main);
        QTest::qWait(2000);
        QVERIFY2(desktop::pictureMoves(main), "the picture stopped");
        m_program.closeAndExpectExitZero(main);

        const auto analysis = desktop::analyse(recorder.stop(), 440);
        const auto tone = desktop::onsets(analysis, [](const desktop::Window &w) {
            return w.rms > 200 && w.toneShare > 0.5;
        });
        QVERIFY2(tone.isEmpty(), "the video's tone reached the sound server");
        QVERIFY2(!QFileInfo::exists(runtime + "/pulse"), "a sound server was started");
    }

    // What the program is given at its start that it cannot use: one error
    // box in the program's words (their texts are checked where they are
    // made: tst_scriptinput, tst_mediadevice), then the window, which takes
    // clicks; and closing it ends the program. Nothing here waits on the
    // file without a bound: a pipe with no writer, a device without end, a
    // network share whose server has gone (its reads never return: the
    // script is given up after 10 s, the video after 15 s).
    void unusableAtStart_data()
    {
        QTest::addColumn<QString>("script");  // what dub.txt is; empty: a good script
        QTest::addColumn<QString>("video");   // what movie.wmv is; empty: a good video
        QTest::addColumn<QStringList>("pluginsLeftOut"); // "*": all of them

        QTest::newRow("script: named pipe") << "named pipe" << "" << QStringList();
        QTest::newRow("script: link to /dev/zero") << "link to /dev/zero" << "" << QStringList();
        QTest::newRow("script: folder") << "folder" << "" << QStringList();
        QTest::newRow("script: unreadable") << "unreadable" << "" << QStringList();
        QTest::newRow("script: over the cue list's limit") << "over the limit" << "" << QStringList();
        QTest::newRow("script: on a share that stops answering") << "on a share that stops answering" << ""
                                                                 << QStringList();
        QTest::newRow("video: named pipe") << "" << "named pipe" << QStringList();
        QTest::newRow("video: link to /dev/zero") << "" << "link to /dev/zero" << QStringList();
        QTest::newRow("video: on a share that stops answering") << "" << "on a share that stops answering"
                                                                << QStringList();
        QTest::newRow("GStreamer without plugins") << "" << "" << QStringList{"*"};
        QTest::newRow("GStreamer without its decoder") << "" << "" << QStringList{"libgstlibav.so"};
    }

    void unusableAtStart()
    {
        QFETCH(QString, script);
        QFETCH(QString, video);
        QFETCH(QStringList, pluginsLeftOut);
        const QByteArray dub = "[00:00.01]one\n[00:00.03]two\n";
        QVERIFY(m_program.install(video.isEmpty() ? "beeps.wmv" : "", script.isEmpty() ? dub : QByteArray()));
        if (!script.isEmpty())
            QVERIFY(makeBadFile("dub.txt", script));
        if (!video.isEmpty())
            QVERIFY(makeBadFile("movie.wmv", video));
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        if (!pluginsLeftOut.isEmpty()) {
            const QString plugins = m_work->filePath("plugins");
            QVERIFY(MakePluginFolder(plugins, pluginsLeftOut));
            UsePluginFolder(environment, plugins);
        }

        QVERIFY(startProgram(environment, script == "unreadable"));
        int boxes = 0;
        const QString main = mainWindowAfterBoxes(boxes);
        QVERIFY2(!main.isEmpty(), "no window came");
        QCOMPARE(boxes, 1);
        QVERIFY2(desktop::pictureMoves(main, 1000) == false, "a video plays");
        expectSliderAnswersWithinASecond(main);
        QTest::qWait(1000);
        QCOMPARE(desktop::windows("Cuevox"), QStringList{main});
        closeAndExpectPromptExit(main);
    }

    // A speech service that takes the connection and never answers. The
    // video plays on, its silence is reported once, the window takes clicks,
    // and closing it does not wait for the service.
    void speechServiceThatNeverAnswers()
    {
        const QString socket = m_work->filePath("silent.sock");
        FakeService service(socket, FakeService::NeverAnswers);
        QVERIFY(m_program.install("beeps.wmv", "[00:00.01]one\n[00:00.03]two\n"));
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("SPEECHD_ADDRESS", "unix_socket:" + socket);
        QVERIFY(startProgram(environment));
        const QStringList windows = desktop::waitForWindows("Cuevox", 1);
        QCOMPARE(windows.size(), 1);
        const QString main = windows.first();
        desktop::click(main, desktop::PlayButton);

        closeTheBoxAndExpectPauseAnswers(main);
        QVERIFY2(desktop::pictureMoves(main), "the picture stands still");
        QTest::qWait(3000);
        QCOMPARE(desktop::windows("Cuevox"), QStringList{main});
        QCOMPARE(service.connections(), 1);
        closeAndExpectPromptExit(main);
    }

    // The real speech service stopped (SIGSTOP) while cues fall due, then
    // continued: its silence is reported once, the window takes clicks, and
    // once it answers again every cue is handed over once, in order, and
    // heard.
    void speechServiceStoppedAndContinued()
    {
        const pid_t service = ListenerPid(speechServiceSocket());
        QVERIFY2(service > 0, "no speech service listens");
        QVERIFY(m_program.install("beeps16.wmv", "[00:00.01]one\n[00:00.03]two\n[00:00.12]three\n[00:00.14]four\n"));
        desktop::Recorder recorder(m_work->filePath("monitor.raw"));
        QVERIFY(startProgram(speechThroughProxy()));
        const QString main = desktop::playOnceSettled();
        QVERIFY2(!main.isEmpty(), "no window came");
        QTRY_COMPARE_WITH_TIMEOUT(m_proxy->texts(), QStringList{"one"}, 10000);
        // The service's answer to "one" follows it within milliseconds.
        QTest::qWait(500);

        const qint64 stoppedAt = recorder.elapsed();
        StoppedProcess stopped(service);
        QVERIFY(stopped.stopped());
        // "two" falls due; the service does not answer.
        closeTheBox(main);
        expectPauseAnswersWithinASecond(main);
        // Continued with the video paused, the service speaks the late "two"
        // before "three" can fall due: on a slow machine the box and the
        // click come seconds late, and a word spoken right behind it would
        // be heard as one with it.
        stopped.resume();
        QTRY_COMPARE_WITH_TIMEOUT(desktop::speechOnsets(recorder.samples()).size(), 2, 10000);
        QTest::qWait(1000);
        expectPauseAnswersWithinASecond(main);

        QTRY_COMPARE_WITH_TIMEOUT(m_proxy->texts(), (QStringList{"one", "two", "three", "four"}), 20000);
        QTest::qWait(2500);
        QCOMPARE(m_proxy->texts(), (QStringList{"one", "two", "three", "four"}));
        QCOMPARE(desktop::windows("Cuevox"), QStringList{main});
        // "one" before the stop, the other three after it.
        const QVector<int> onsets = desktop::speechOnsets(recorder.samples());
        QStringList heard;
        for (int at : onsets)
            heard << QString::number(at);
        const auto after = std::count_if(onsets.begin(), onsets.end(), [&](int at) { return at > stoppedAt; });
        QVERIFY2(onsets.size() == 4 && after == 3,
                 qPrintable(QString("speech began at %1 ms; the service stopped at %2 ms")
                                .arg(heard.join(", ")).arg(stoppedAt)));
        closeAndExpectPromptExit(main);
    }

    // The sound server stopped (SIGSTOP) while the video plays: every pause,
    // stop and volume change of the sound output waits on it. The window
    // takes clicks all the same, and closing it ends the program while the
    // server still does not answer.
    void soundServerStopped()
    {
        QFile pidFile(qEnvironmentVariable("XDG_RUNTIME_DIR") + "/pulse/pid");
        QVERIFY2(pidFile.open(QIODevice::ReadOnly), "needs the PulseAudio of tools/services.sh");
        QVERIFY(m_program.install("tone.wmv", "[00:00.01]one\n"));
        QVERIFY(startProgram(speechThroughProxy()));
        const QString main = desktop::playOnceSettled();
        QVERIFY2(!main.isEmpty(), "no window came");
        QVERIFY2(desktop::pictureMoves(main), "the picture stands still");
        QTRY_COMPARE_WITH_TIMEOUT(m_proxy->texts(), QStringList{"one"}, 10000);

        StoppedProcess stopped(pidFile.readAll().trimmed().toInt());
        QVERIFY(stopped.stopped());
        QTest::qWait(500);
        expectPauseAnswersWithinASecond(main);
        expectPauseAnswersWithinASecond(main);
        // The volume, at its middle, taken up towards "Max:".
        expectSliderAnswersWithinASecond(main, 196, 100);
        QCOMPARE(desktop::windows("Cuevox"), QStringList{main});
        closeAndExpectPromptExit(main);
    }

    // A run that plays and speaks writes nothing: not beside the executable,
    // not in its home, caches, settings or temporary folder. A first run lets
    // the libraries build their caches (GStreamer's registry, fontconfig);
    // the second must leave every path as it found it.
    void writesNoFile()
    {
        QVERIFY(m_program.install("beeps.wmv", "[00:00.01]one\n[00:00.03]two\n"));
        const QString root = m_work->filePath("user");
        QProcessEnvironment environment = speechThroughProxy();
        const QList<QPair<QString, QString>> folders{
            {"HOME", "home"}, {"XDG_CACHE_HOME", "cache"}, {"XDG_CONFIG_HOME", "config"},
            {"XDG_DATA_HOME", "data"}, {"XDG_STATE_HOME", "state"}, {"TMPDIR", "tmp"}};
        for (const auto &[variable, name] : folders) {
            QVERIFY(QDir().mkpath(root + '/' + name));
            environment.insert(variable, root + '/' + name);
        }

        auto run = [&](const QStringList &cues) {
            QVERIFY(m_program.start(environment));
            const QStringList windows = desktop::waitForWindows("Cuevox", 1);
            QCOMPARE(windows.size(), 1);
            desktop::click(windows.first(), desktop::PlayButton);
            QTRY_COMPARE_WITH_TIMEOUT(m_proxy->texts(), cues, 15000);
            QTest::qWait(1000);
            m_program.closeAndExpectExitZero(windows.first());
        };
        run({"one", "two"});
        if (QTest::currentTestFailed())
            return;
        qInfo() << "first run left" << snapshot(root).size() << "paths in the home and its folders";

        const QStringList before = snapshot(root) + snapshot(m_program.folder());
        const QByteArray movie = sha256(m_program.filePath("movie.wmv"));
        const QByteArray dub = sha256(m_program.filePath("dub.txt"));
        QTest::qWait(1100); // a write now shows in the times even at second resolution
        run({"one", "two", "one", "two"});
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(snapshot(root) + snapshot(m_program.folder()), before);
        QCOMPARE(sha256(m_program.filePath("movie.wmv")), movie);
        QCOMPARE(sha256(m_program.filePath("dub.txt")), dub);
    }
};

QTEST_GUILESS_MAIN(TestFailures)
#include "tst_failures.moc"
