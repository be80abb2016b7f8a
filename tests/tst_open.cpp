#include "desktop.h"
#include "program.h"

#include <QTemporaryDir>
#include <QtTest>

// The real executable on the test desktop with the user's own files: any
// video GStreamer plays, WebVTT and SRT scripts, given or found.
class TestOpen : public QObject
{
    Q_OBJECT

private:
    Program m_program;

    // Three cues at milliseconds, each half a second after one of the beeps
    // of the beeps.* fixtures (0.75, 2.75, 4.75 s). "Eight" starts with a
    // vowel, so its first sound is its onset.
    static QByteArray webVtt()
    {
        return "WEBVTT\n\nNOTE the beeps are at 0.75, 2.75 and 4.75 s\n\n"
               "00:01.250 --> 00:02.000 align:start\n<v Describer>eight</v>\n\n"
               "one\n00:03.250 --> 00:04.000\neight\n\n00:05.250 --> 00:06.000\n<i>eight</i>\n";
    }
    static QByteArray srt()
    {
        return "1\r\n00:00:01,250 --> 00:00:02,000\r\neight\r\n\r\n2\r\n00:00:03,250 --> 00:00:04,000\r\n"
               "{\\an8}eight\r\n\r\n3\r\n00:00:05.250 --> 00:00:06,000\r\n<b>eight</b>\r\n";
    }

    // Waits for the one window titled so, and for no error box beside it.
    static QString windowWithoutBox(QString title)
    {
        // xdotool takes the title as a regular expression.
        title.replace('(', "\\(").replace(')', "\\)").replace('.', "\\.");
        const QStringList windows = desktop::waitForWindows(title, 1);
        if (windows.size() != 1)
            return {};
        QTest::qWait(1000);
        QStringList boxes = desktop::windows("Cuevox");
        boxes.removeAll(windows.first());
        if (!boxes.isEmpty()) {
            qWarning("an error box came");
            return {};
        }
        return windows.first();
    }

private slots:
    void init() { desktop::skipIfUnavailable(); }

    void cleanup() { m_program.kill(); }

    // Given on the command line, or found beside the video by its name, the
    // script is spoken on time, to the millisecond of its cues.
    void timedScriptOnTime_data()
    {
        QTest::addColumn<QString>("video");
        QTest::addColumn<QString>("scriptName");
        QTest::addColumn<QByteArray>("script");
        QTest::addColumn<bool>("given");
        QTest::newRow("MP4 with WebVTT given") << "beeps.mp4" << "describe.vtt" << webVtt() << true;
        QTest::newRow("WebM with its SRT beside it") << "beeps.webm" << "beeps.srt" << srt() << false;
        QTest::newRow("MP3 sound only with WebVTT") << "beeps.mp3" << "beeps.vtt" << webVtt() << true;
    }
    void timedScriptOnTime()
    {
        QFETCH(QString, video);
        QFETCH(QString, scriptName);
        QFETCH(QByteArray, script);
        QFETCH(bool, given);
        const int codecDelay = desktop::codecDelay(CUEVOX_FIXTURES "/" + video, 750);
        QVERIFY2(codecDelay >= 0 && codecDelay < 200, qPrintable(QString::number(codecDelay)));
        QVERIFY(m_program.install("", QByteArray()));
        QVERIFY(m_program.addFixture(video, video));
        QVERIFY(m_program.writeFile(scriptName, script));
        desktop::Recorder recorder(m_program.filePath("monitor.raw"));
        QStringList arguments{m_program.filePath(video)};
        if (given)
            arguments << m_program.filePath(scriptName);
        QVERIFY(m_program.startWith(arguments));
        const QString window = windowWithoutBox(video + " - Cuevox");
        QVERIFY2(!window.isEmpty(), "no window, or an error box");
        QTest::qWait(6500);
        m_program.closeAndExpectExitZero(window);
        desktop::expectSpokenOnTime(recorder.stop(), codecDelay, 3);
    }

    // A video without a script plays, with no box, its picture at its own
    // shape: a wide picture gets black bars above and below.
    void videoWithoutScript()
    {
        QVERIFY(m_program.install("", QByteArray()));
        QVERIFY(m_program.addFixture("beeps.mp4", "wide.mp4"));
        QVERIFY(m_program.startWith({m_program.filePath("wide.mp4")}));
        const QString window = windowWithoutBox("wide.mp4 (no script) - Cuevox");
        QVERIFY2(!window.isEmpty(), "no window, or an error box");
        QVERIFY(desktop::pictureMoves(window));
        const QImage panel = desktop::panelPicture(window);
        QVERIFY(!panel.isNull());
        // 640x360 in a panel of 479x375: the picture is 269 high, 53 of black
        // above and below.
        const auto gray = [&panel](int y) { return qGray(panel.pixel(panel.width() / 2, y)); };
        QVERIFY2(gray(panel.height() * 5 / 100) < 16, "no black bar at the top");
        QVERIFY2(gray(panel.height() * 95 / 100) < 16, "no black bar at the bottom");
        int lit = 0;
        for (int x = 0; x < panel.width(); x += 8)
            lit += qGray(panel.pixel(x, panel.height() / 2)) > 40;
        QVERIFY2(lit > 10, "no picture in the middle");
        m_program.closeAndExpectExitZero(window);
    }

    // Installed and started from the menu, with nothing beside it: an empty
    // window, no box.
    void emptyWindowOfAnInstalledProgram()
    {
        QVERIFY(m_program.install("", QByteArray()));
        QVERIFY(m_program.start());
        const QString window = windowWithoutBox("Cuevox");
        QVERIFY2(!window.isEmpty(), "no window, or an error box");
        m_program.closeAndExpectExitZero(window);
    }

    // A script opened from the window while the video plays: the cues still
    // to come are spoken, those behind the position are not.
    void scriptOpenedWhilePlaying()
    {
        // 12 s, beeps at 0.5, 2.5 ... 10.5 s: room for a slow file dialog
        // between the first cue's moment and the last's.
        const int codecDelay = desktop::codecDelay(CUEVOX_FIXTURES "/beeps.wmv", 500);
        QVERIFY(m_program.install("", QByteArray()));
        QVERIFY(m_program.addFixture("beeps.wmv", "film.wmv"));
        QVERIFY(m_program.writeFile("later.srt", "1\n00:00:01,000 --> 00:00:02,000\neight\n\n"
                                                 "2\n00:00:09,000 --> 00:00:10,000\neight\n"));
        desktop::Recorder recorder(m_program.filePath("monitor.raw"));
        QVERIFY(m_program.startWith({m_program.filePath("film.wmv")}));
        const QString window = windowWithoutBox("film.wmv (no script) - Cuevox");
        QVERIFY2(!window.isEmpty(), "no window, or an error box");
        // Past the first cue's moment.
        QTest::qWait(1500);
        // Keys as typed on the keyboard, to the window that has the focus.
        desktop::run("xdotool", {"windowactivate", "--sync", window});
        desktop::run("xdotool", {"key", "ctrl+shift+o"});
        const QStringList dialog = desktop::waitForWindows("Open script.*", 1, 5000);
        QCOMPARE(dialog.size(), 1);
        desktop::run("xdotool", {"key", "ctrl+a"});
        desktop::run("xdotool", {"type", "--delay", "5", m_program.filePath("later.srt")});
        desktop::run("xdotool", {"key", "Return"});
        QTRY_VERIFY_WITH_TIMEOUT(desktop::windows("film\\.wmv - Cuevox").size() == 1, 5000);
        QTRY_COMPARE_WITH_TIMEOUT(desktop::speechOnsets(recorder.samples()).size(), 1, 12000);
        QTest::qWait(1000);
        m_program.closeAndExpectExitZero(window);
        desktop::expectSpokenOnTime(recorder.stop(), codecDelay, 1);
    }

    // cmake --install, then the installed executable plays a video by path.
    void installedProgramPlaysAVideo()
    {
        QTemporaryDir prefix;
        QCOMPARE(QProcess::execute("cmake", {"--install", CUEVOX_BUILD_DIR, "--prefix", prefix.path()}), 0);
        QProcess installed;
        installed.start(prefix.filePath("bin/cuevox"), {CUEVOX_FIXTURES "/beeps.webm"});
        QVERIFY(installed.waitForStarted());
        const QString window = windowWithoutBox("beeps.webm (no script) - Cuevox");
        QVERIFY2(!window.isEmpty(), "no window, or an error box");
        QVERIFY(desktop::pictureMoves(window));
        desktop::close(window);
        QVERIFY(installed.waitForFinished(15000));
        QCOMPARE(installed.exitCode(), 0);
    }
};

QTEST_GUILESS_MAIN(TestOpen)
#include "tst_open.moc"
