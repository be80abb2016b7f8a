// The GStreamer media device playing the generated test videos for real.
// Sound goes to PulseAudio when it runs, otherwise to the silent fallback;
// both must pass.

#include "base/error.h"
#include "media/gstmediadevice.h"
#include "media/unavailablemediadevice.h"
#include "gstplugins.h"
#include "stallfs.h"
#include "stoppedprocess.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <functional>
#include <sys/stat.h>

using namespace std::chrono_literals;
using Mode = TMediaDevice::Mode;

namespace {

QString Fixture(const char *name)
{
    return QStringLiteral(CUEVOX_FIXTURES "/") + QLatin1String(name);
}

// Keeps what the device delivered: every frame's size, and a few pictures.

// How long a call took, in ms: a call that waits on a stalled server must
// come back within its bound.
static qint64 Timed(const std::function<void()> &call)
{
    // The time is compared with its bound only once the call is back, so a call that never returns
    // holds up the test itself.
    QElapsedTimer clock;
    clock.start();
    call();
    return clock.elapsed();
}

// It sees only what is sent after it is made, so a test that wants the first picture makes it
// before open(). Declared after the device, it also goes before it.
class FrameLog : public QObject
{
public:
    explicit FrameLog(TMediaDevice &device)
    {
        connect(&device, &TMediaDevice::frameReady, this, [this](const QImage &frame) {
            // Tested before the size is added: with three frames logged and the mark at 3, the
            // fourth frame is the one kept. Until a frame comes after a new mark, the picture from
            // the earlier mark stays.
            if (sizes.size() == mark)
                firstSinceMark = frame;
            sizes.append(frame.size());
            last = frame;
        });
    }
    // Starts watching for the frames from now on.
    void setMark() { mark = sizes.size(); }
    QList<QSize> sinceMark() const { return sizes.mid(mark); }

    QList<QSize> sizes;
    QImage firstSinceMark;
    QImage last;

private:
    qsizetype mark = 0;
};

// Looks at every eighth pixel both ways, so a 480 by 376 frame gives 60 by 47 samples. A plain
// black frame counts as one colour and a null image as none, which is why the tests ask for more
// than four.
int DistinctColours(const QImage &image)
{
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); y += 8)
        for (int x = 0; x < image.width(); x += 8)
            colours.insert(image.pixel(x, y));
    return colours.size();
}

// Turns the exception from open() into text that can be compared; an empty result means that the
// file opened. Exceptions of other types pass through.
QString OpenError(TMediaDevice &device, const QString &fileName)
{
    try {
        device.open(fileName);
    } catch (const Error &error) {
        return error.message();
    }
    return {};
}

} // namespace

// The tests share only the folder of temporary files; each makes its own devices, so a failure in
// one leaves no open medium behind for the next.
class TstMediaDevice : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void playsToTheEndAndAgain();
    void pauseHoldsThePosition();
    void positionKeepsToThePlayingClock();
    void destinationChangesTheFrameSize_data();
    void destinationChangesTheFrameSize();
    void openFailureLeavesTheDeviceClosed_data();
    void openFailureLeavesTheDeviceClosed();
    void commandsNeedAnOpenDevice_data();
    void commandsNeedAnOpenDevice();
    void volumeIsCubic_data();
    void volumeIsCubic();
    void volumeRisesSteadily();
    void playsOnWhenTheSoundServerStalls();
    void stoppedSoundServerHoldsNothingUp();
    void stalledShareHoldsNothingUp();
    void missingPluginsAreNamed_data();
    void missingPluginsAreNamed();
    void mediaSystemThatCannotStart();

private:
    // Holds the bad files of the open failures and the plugin folders of the child processes, and
    // is deleted with the test object.
    QTemporaryDir m_dir;
};

void TstMediaDevice::initTestCase()
{
    QVERIFY2(m_dir.isValid(), qPrintable(m_dir.errorString()));
    QVERIFY2(QFile::exists(Fixture("short.wmv")), "the test videos are made by the fixtures target");
    // A child of missingPluginsAreNamed(), whose GStreamer lacks plugins on purpose.
    if (qEnvironmentVariableIsSet("CUEVOX_PLUGINS_LEFT_OUT"))
        return;
    // A trial opening decides whether the rest can run at all: a decoder missing on this machine
    // skips all the tests, while another error fails them.
    TGstMediaDevice device;
    const QString error = OpenError(device, Fixture("short.wmv"));
    // Either wording counts as missing plugins; the second also fits the messages expected in
    // missingPluginsAreNamed_data(), such as "elements are missing. Install".
    if (error.contains(QLatin1String("missing a plug-in")) || error.contains(QLatin1String(" missing. ")))
        QSKIP(qPrintable(QStringLiteral("GStreamer cannot decode WMV here: ") + error));
    QVERIFY2(error.isEmpty(), qPrintable(error));
}

void TstMediaDevice::playsToTheEndAndAgain()
{
    TGstMediaDevice device;
    FrameLog frames(device);
    QSignalSpy ended(&device, &TMediaDevice::endOfMedia);
    QSignalSpy failed(&device, &TMediaDevice::failed);

    device.open(Fixture("short.wmv"));
    QCOMPARE(device.mode(), Mode::Stopped);
    QVERIFY(device.deviceId() != 0);
    QCOMPARE(device.position(), 0ms);
    QVERIFY2(device.length() > 2900ms && device.length() < 3100ms, qPrintable(QString::number(device.length().count())));
    // Opening alone must deliver a picture, without play(); as no destination is set yet, it has
    // the video's own size.
    QTRY_VERIFY(!frames.sizes.isEmpty());
    QCOMPARE(frames.sizes.first(), QSize(320, 240));

    // The mark is set just before the destination changes, with no event loop run in between, so a
    // frame of the old size delivered later would fail the check of all sizes below.
    frames.setMark();
    device.setDestination(QRect(1, 1, 480, 376));
    device.play();
    QCOMPARE(device.mode(), Mode::Playing);
    QTRY_VERIFY_WITH_TIMEOUT(device.position() > 1000ms, 10000);
    // The exact count also catches an end that is signalled twice. The device then reads as
    // stopped but is still open, ready to play again.
    QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 1, 20000);
    QCOMPARE(device.mode(), Mode::Stopped);

    const QList<QSize> sizes = frames.sinceMark();
    QVERIFY2(sizes.size() >= 10, qPrintable(QString::number(sizes.size())));
    QVERIFY(std::all_of(sizes.begin(), sizes.end(), [](QSize size) { return size == QSize(480, 376); }));
    QVERIFY(DistinctColours(frames.last) > 4);
    // Different first and last pictures show that the video moved and wasn't one frame sent over
    // and over.
    QVERIFY(frames.firstSinceMark != frames.last);

    // After the end the position stays there instead of falling back to zero; up to 100 ms short
    // of the length is allowed.
    const auto end = device.position();
    QVERIFY2(end >= device.length() - 100ms, qPrintable(QString::number(end.count())));

    // Playing from the end starts over, and the position has to show it at once, before any event
    // is handled.
    device.play();
    QVERIFY(device.position() < end);
    QCOMPARE(device.mode(), Mode::Playing);
    QTRY_VERIFY_WITH_TIMEOUT(device.position() > 1000ms, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 2, 20000);
    // The message asks for the first failure only when there is one, since first() must not be
    // called on an empty list.
    QVERIFY2(failed.isEmpty(), failed.isEmpty() ? "" : qPrintable(failed.first().first().toString()));

    // A closed device still answers questions about itself, with an id and a position of zero,
    // whereas commands on it throw.
    device.close();
    QCOMPARE(device.mode(), Mode::NotOpen);
    QCOMPARE(device.deviceId(), quint16(0));
    QCOMPARE(device.position(), 0ms);
}

void TstMediaDevice::pauseHoldsThePosition()
{
    TGstMediaDevice device;
    device.open(Fixture("silent.wmv"));
    // Pausing something that isn't playing changes nothing: the mode stays Stopped and doesn't
    // become Paused.
    device.pause();
    QCOMPARE(device.mode(), Mode::Stopped);

    device.play();
    QTRY_VERIFY_WITH_TIMEOUT(device.position() > 500ms, 10000);
    device.pause();
    QCOMPARE(device.mode(), Mode::Paused);
    // The held position must be exactly the same after 300 ms, not merely close, so the clock may
    // not run on in a pause.
    const auto held = device.position();
    QTest::qWait(300);
    QCOMPARE(device.position(), held);

    device.resume();
    QCOMPARE(device.mode(), Mode::Playing);
    QTRY_VERIFY_WITH_TIMEOUT(device.position() > held, 10000);

    // Read straight after the seek, the position must already be the new one, although the
    // pipeline may not have got there yet.
    device.seek(6000ms);
    QVERIFY(device.position() >= 6000ms);
}

// The position is read every 10 ms while playing; between the pipeline's
// answers it runs on with the steady clock, and no change of place or state
// may leave it running on from before.
void TstMediaDevice::positionKeepsToThePlayingClock()
{
    TGstMediaDevice device;
    device.open(Fixture("silent.wmv"));
    device.play();
    // Waiting for 300 ms of playback keeps the start-up out of the measurement.
    QTRY_VERIFY_WITH_TIMEOUT(device.position() > 300ms, 10000);

    QElapsedTimer clock;
    clock.start();
    // Read right after the clock starts, so that both count from nearly the same moment: if the
    // clock later shows 700 ms and the position has moved 690 ms, it has strayed by 10.
    const auto first = device.position();
    auto previous = first;
    qint64 worst = 0;
    while (clock.elapsed() < 1500) {
        QTest::qWait(7);
        const qint64 elapsed = clock.elapsed();
        const auto now = device.position();
        worst = std::max(worst, std::abs((now - first).count() - elapsed));
        // A step back of up to 5 ms is let through, as when the pipeline's answer corrects the
        // running estimate; a larger one fails.
        QVERIFY2(now >= previous - 5ms, qPrintable(QStringLiteral("%1 after %2").arg(now.count()).arg(previous.count())));
        previous = now;
    }
    QVERIFY2(worst <= 30, qPrintable(QStringLiteral("strayed %1 ms from the clock").arg(worst)));

    device.seek(2000ms);
    const auto placed = device.position();
    // The lower bound catches a position left from before the seek, the upper one a position that
    // has run on too far from the new place.
    QVERIFY2(placed >= 2000ms && placed < 2100ms, qPrintable(QString::number(placed.count())));
    // Pausing directly after the seek checks that the time counted since then doesn't go on
    // growing.
    device.pause();
    const auto held = device.position();
    QTest::qWait(100);
    QCOMPARE(device.position(), held);
}

void TstMediaDevice::destinationChangesTheFrameSize_data()
{
    QTest::addColumn<Mode>("mode");
    QTest::newRow("stopped") << Mode::Stopped;
    QTest::newRow("playing") << Mode::Playing;
    QTest::newRow("paused") << Mode::Paused;
}

void TstMediaDevice::destinationChangesTheFrameSize()
{
    QFETCH(Mode, mode);
    TGstMediaDevice device;
    FrameLog frames(device);
    device.setDestination(QRect(0, 0, 160, 120));
    device.open(Fixture("silent.wmv"));
    QTRY_VERIFY(!frames.sizes.isEmpty());
    // Paused goes through playing as well, because pause() on a stopped device would leave it
    // stopped.
    if (mode != Mode::Stopped) {
        device.play();
        QTRY_VERIFY_WITH_TIMEOUT(device.position() > 300ms, 10000);
    }
    if (mode == Mode::Paused)
        device.pause();
    QCOMPARE(device.mode(), mode);

    frames.setMark();
    device.setDestination(QRect(10, 10, 240, 180));
    // While playing, new frames come by themselves and five are awaited. Stopped or paused, there
    // is no next frame, so the device has to send the picture it holds again at the new size, and
    // one is enough.
    QTRY_VERIFY_WITH_TIMEOUT(frames.sinceMark().size() >= (mode == Mode::Playing ? 5 : 1), 10000);
    const QList<QSize> sizes = frames.sinceMark();
    QVERIFY(std::all_of(sizes.begin(), sizes.end(), [](QSize size) { return size == QSize(240, 180); }));
    QVERIFY(DistinctColours(frames.last) > 4);
    // Sending the picture again must not start or stop playback.
    QCOMPARE(device.mode(), mode);
}

void TstMediaDevice::openFailureLeavesTheDeviceClosed_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QByteArray>("content"); // written first unless null
    QTest::addColumn<QString>("expected");   // empty: any readable text

    QByteArray noise(64 * 1024, Qt::Uninitialized);
    // The fixed seed gives the same bytes on each run, so a failure can be repeated. The 65536
    // bytes are filled as 16384 numbers of four bytes, which leaves none uninitialized.
    QRandomGenerator random(20240611);
    random.fillRange(reinterpret_cast<quint32 *>(noise.data()), noise.size() / sizeof(quint32));

    QTest::newRow("missing file") << m_dir.filePath("absent.wmv") << QByteArray() << "Resource not found.";
    QTest::newRow("text file") << Fixture("notmedia.wmv") << QByteArray() << "Could not determine type of stream.";
    // An empty array is not a null one: this row writes a file of zero bytes, while QByteArray()
    // above writes nothing and leaves the path as it is.
    QTest::newRow("empty file") << m_dir.filePath("empty.wmv") << QByteArray("") << QString();
    QTest::newRow("random bytes") << m_dir.filePath("random.wmv") << noise << QString();

    // Opened as GStreamer opens a file, these would hold the caller for good:
    // a pipe until something writes to it, a device without end.
    const QString fifo = m_dir.filePath("fifo.wmv");
    ::mkfifo(QFile::encodeName(fifo).constData(), 0600);
    // The link has an ordinary name, so only a look at what it points to can tell it from a video.
    const QString zero = m_dir.filePath("zero.wmv");
    QFile::link("/dev/zero", zero);
    const QString folder = m_dir.filePath("folder.wmv");
    QDir().mkpath(folder);
    QTest::newRow("named pipe") << fifo << QByteArray() << QString("Cannot open file \"%1\". Not a regular file").arg(fifo);
    QTest::newRow("link to /dev/zero") << zero << QByteArray()
                                       << QString("Cannot open file \"%1\". Not a regular file").arg(zero);
    QTest::newRow("folder") << folder << QByteArray() << QString("Cannot open file \"%1\". Is a directory").arg(folder);
}

void TstMediaDevice::openFailureLeavesTheDeviceClosed()
{
    QFETCH(QString, fileName);
    QFETCH(QByteArray, content);
    QFETCH(QString, expected);
    if (!content.isNull()) {
        // The file lives in this block alone, so it is closed and its content written out before
        // the device opens it.
        QFile file(fileName);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(content), content.size());
    }

    TGstMediaDevice device;
    // A good file is opened first, so the failed opening must also let go of that one: the device
    // ends up closed and doesn't return to the earlier video.
    device.open(Fixture("short.wmv"));
    const QString message = OpenError(device, fileName);
    QVERIFY2(!message.trimmed().isEmpty(), "open() should have thrown with a message");
    if (!expected.isEmpty())
        QCOMPARE(message, expected);
    QCOMPARE(device.mode(), Mode::NotOpen);
    QCOMPARE(device.deviceId(), quint16(0));
    QCOMPARE(device.position(), 0ms);
}

void TstMediaDevice::commandsNeedAnOpenDevice_data()
{
    QTest::addColumn<std::function<void(TMediaDevice &)>>("command");
    QTest::newRow("play") << std::function<void(TMediaDevice &)>([](TMediaDevice &d) { d.play(); });
    QTest::newRow("pause") << std::function<void(TMediaDevice &)>([](TMediaDevice &d) { d.pause(); });
    QTest::newRow("resume") << std::function<void(TMediaDevice &)>([](TMediaDevice &d) { d.resume(); });
    QTest::newRow("seek") << std::function<void(TMediaDevice &)>([](TMediaDevice &d) { d.seek(1000ms); });
}

void TstMediaDevice::commandsNeedAnOpenDevice()
{
    QFETCH(std::function<void(TMediaDevice &)>, command);
    TGstMediaDevice device;
    // Stays empty if the command doesn't throw, and the comparison below then fails.
    QString message;
    try {
        command(device);
    } catch (const Error &error) {
        message = error.message();
    }
    QCOMPARE(message, QStringLiteral("No MCI device open"));
    QCOMPARE(device.mode(), Mode::NotOpen);
}

// The gain is the cube of the volume's share of 1000: 250 gives 0.25 × 0.25 × 0.25 = 0.015625.
// Volumes outside the range count as its nearest end, so -20 gives 0 and 5000 gives 1.
void TstMediaDevice::volumeIsCubic_data()
{
    QTest::addColumn<int>("volume");
    QTest::addColumn<bool>("beforeOpen");
    QTest::addColumn<double>("gain");
    QTest::newRow("silent") << 0 << false << 0.0;
    QTest::newRow("quarter") << 250 << false << 0.015625;
    QTest::newRow("half") << 500 << false << 0.125;
    QTest::newRow("full") << 1000 << false << 1.0;
    QTest::newRow("below range") << -20 << false << 0.0;
    QTest::newRow("above range") << 5000 << false << 1.0;
    QTest::newRow("half, set before open") << 500 << true << 0.125;
    QTest::newRow("silent, set before open") << 0 << true << 0.0;
}

void TstMediaDevice::volumeIsCubic()
{
    QFETCH(int, volume);
    QFETCH(bool, beforeOpen);
    QFETCH(double, gain);
    TGstMediaDevice device;
    // A volume set with nothing open has to be remembered and used for the file opened next.
    if (beforeOpen)
        device.setVolume(volume);
    device.open(Fixture("short.wmv"));
    if (!beforeOpen)
        device.setVolume(volume);
    QCOMPARE(device.linearVolume(), gain);
}

void TstMediaDevice::volumeRisesSteadily()
{
    TGstMediaDevice device;
    device.open(Fixture("short.wmv"));
    // Starting below zero lets the first step, volume 0 with gain 0, pass the same strict
    // comparison as the rest. The next, 25, must already be above it: 0.025 cubed is about
    // 0.0000156.
    double previous = -1;
    for (int volume = 0; volume <= 1000; volume += 25) {
        device.setVolume(volume);
        QVERIFY2(device.linearVolume() > previous, qPrintable(QString::number(volume)));
        previous = device.linearVolume();
    }
}

// The sound server stops taking data (here: it is stopped with SIGSTOP); the
// picture must go on all the same.
void TstMediaDevice::playsOnWhenTheSoundServerStalls()
{
    // PulseAudio keeps its process id in this file; without the file there is no server to stop,
    // and the test is skipped.
    QFile pidFile(qEnvironmentVariable("XDG_RUNTIME_DIR") + QStringLiteral("/pulse/pid"));
    if (!pidFile.open(QIODevice::ReadOnly))
        QSKIP("needs a PulseAudio server of the test's own (tools/services.sh starts one)");
    const QString pid = QString::fromLatin1(pidFile.readAll().trimmed());
    TGstMediaDevice device;
    device.open(Fixture("tone.wmv"));
    device.play();
    QTRY_VERIFY(device.position() > std::chrono::milliseconds(500));
    QCOMPARE(QProcess::execute("kill", {"-STOP", pid}), 0);
    const auto stalledAt = device.position();
    // The outcome is only noted here and checked after the server runs again: a failed QVERIFY
    // returns at once and would leave the server stopped for the tests that follow.
    const bool goesOn = QTest::qWaitFor([&] { return device.position() > stalledAt + std::chrono::seconds(2); }, 8000);
    QProcess::execute("kill", {"-CONT", pid});
    QVERIFY(goesOn);
    QCOMPARE(device.mode(), Mode::Playing);
}

// The sound server stops answering (SIGSTOP) while a video plays: pulsesink
// would hold every pause, flush and stop until it answers again, and opening
// a new sound output would wait for it for ever. Each call returns within a
// bound all the same, and a file opened meanwhile plays without sound.
void TstMediaDevice::stoppedSoundServerHoldsNothingUp()
{
    QFile pidFile(qEnvironmentVariable("XDG_RUNTIME_DIR") + QStringLiteral("/pulse/pid"));
    if (!pidFile.open(QIODevice::ReadOnly))
        QSKIP("needs a PulseAudio server of the test's own (tools/services.sh starts one)");
    TGstMediaDevice device;
    device.open(Fixture("tone.wmv"));
    device.play();
    QTRY_VERIFY(device.position() > 500ms);

    StoppedProcess stopped(pidFile.readAll().trimmed().toInt());
    QVERIFY(stopped.stopped());
    // The server can't confirm the pause, yet the mode must read Paused as soon as the call is
    // back.
    QVERIFY(Timed([&] { device.pause(); }) < 1000);
    QCOMPARE(device.mode(), Mode::Paused);
    QVERIFY(Timed([&] { device.setVolume(250); }) < 1000);
    QVERIFY(Timed([&] { device.position(); }) < 1000);
    QVERIFY(Timed([&] { device.resume(); }) < 1000);
    QCOMPARE(device.mode(), Mode::Playing);
    QVERIFY(Timed([&] { device.close(); }) < 2000);
    QCOMPARE(device.mode(), Mode::NotOpen);

    // The server is still stopped here, so this device has to open and play without its help.
    TGstMediaDevice another;
    QString failure;
    // The longer bound leaves room for giving up on the sound output; the empty message then shows
    // that the file opened all the same.
    QVERIFY(Timed([&] { failure = OpenError(another, Fixture("short.wmv")); }) < 10000);
    QCOMPARE(failure, QString());
    another.play();
    QTRY_VERIFY_WITH_TIMEOUT(another.position() > 1000ms, 10000);
    // Comes last, so that the second device is seen playing while the server is still stopped.
    stopped.resume();
}

// A sound file on a share whose server goes away a third of the way in:
// its reads past that never return. Playback stops there; a seek then
// waits for them for ever on the pipeline's thread. The position, the
// length and every command return within a bound all the same, the
// position where playback stopped, and closing waits for nothing.
void TstMediaDevice::stalledShareHoldsNothingUp()
{
    if (const QString why = StallFs::unavailable(); !why.isEmpty())
        QSKIP(qPrintable(why));
    StallFs share;
    QVERIFY(share.addCopy(Fixture("hum.wav")));
    // A third of the file can be read, which is enough to open it and to play for a while before
    // the reads hang.
    QVERIFY(share.mount(QFileInfo(Fixture("hum.wav")).size() / 3));
    TGstMediaDevice device;
    device.open(share.filePath("hum.wav"));
    // Taken while the share still answers, to compare with what the device says once it no longer
    // does.
    const auto length = device.length();
    device.play();
    QTRY_VERIFY_WITH_TIMEOUT(device.position() > 1000ms, 10000);
    std::chrono::milliseconds stalledAt{-1};
    // Two readings a second apart that agree mean playback has stopped; the later one is kept as
    // the place. The wait below repeats this for up to 15 seconds.
    const auto standsStill = [&] {
        const auto before = device.position();
        QTest::qWait(1000);
        stalledAt = device.position();
        return stalledAt == before;
    };
    QVERIFY(QTest::qWaitFor(standsStill, 15000));
    // Rules out that the position stands still only because the file has played to its end.
    QVERIFY(stalledAt < length);

    QVERIFY(Timed([&] { device.pause(); }) < 1000);
    QVERIFY(Timed([&] { device.seek(500ms); }) < 2000);
    std::chrono::milliseconds position{-1};
    QVERIFY(Timed([&] { position = device.position(); }) < 1000);
    // The seek to 500 ms can't be carried out, so the position must still be where playback
    // stopped and not the place asked for.
    QCOMPARE(position, stalledAt);
    // A failed QCOMPARE returns only from the lambda here, but Qt Test still records the failure.
    QVERIFY(Timed([&] { QCOMPARE(device.length(), length); }) < 1000);
    QVERIFY(Timed([&] { device.resume(); }) < 1000);
    QVERIFY(Timed([&] { device.close(); }) < 2000);
    QCOMPARE(device.mode(), Mode::NotOpen);
}

void TstMediaDevice::missingPluginsAreNamed_data()
{
    QTest::addColumn<QStringList>("leftOut"); // plugin files; "*": all of them
    QTest::addColumn<QString>("expected");
    // With no plugins even the elements that build the player are missing, so they are named; in
    // the next row the player works and the decoders this video needs are named.
    QTest::newRow("no plugins at all")
        << QStringList{"*"}
        << "The GStreamer playbin, videoconvertscale, capsfilter and appsink elements are missing. "
           "Install the GStreamer plugin packages that provide them (gstreamer1.0-plugins-base and "
           "libgstreamer1.0-0).";
    QTest::newRow("no libav") << QStringList{"libgstlibav.so"}
                              << "The Windows Media Video 8 decoder and the Windows Media Audio 8 decoder are "
                                 "missing. Install the GStreamer plugin package that provides them "
                                 "(gstreamer1.0-libav).";
}

// GStreamer reads its plugins once, at its start: each row runs again in a
// child process whose GStreamer sees only some of them, with a registry of
// its own.
void TstMediaDevice::missingPluginsAreNamed()
{
    QFETCH(QStringList, leftOut);
    QFETCH(QString, expected);
    // The variable marks the child process, which does the real check and returns before it could
    // start a child of its own.
    if (qEnvironmentVariableIsSet("CUEVOX_PLUGINS_LEFT_OUT")) {
        TGstMediaDevice device;
        QCOMPARE(OpenError(device, Fixture("short.wmv")), expected);
        QCOMPARE(device.mode(), Mode::NotOpen);
        return;
    }
    // Each row gets its own folder, with the spaces of its name turned into hyphens: "no libav"
    // becomes plugins-no-libav.
    const QString plugins = m_dir.filePath(QString("plugins-%1").arg(QTest::currentDataTag()).replace(u' ', u'-'));
    QVERIFY(MakePluginFolder(plugins, leftOut));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The child only asks whether the variable is set; the value shows which plugins were left
    // out.
    environment.insert("CUEVOX_PLUGINS_LEFT_OUT", leftOut.join(u' '));
    UsePluginFolder(environment, plugins);
    QProcess child;
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    // The test program starts itself with "function:row" as its argument, so the child runs this
    // row alone. No shell is involved, so the spaces in the row's name need no quoting.
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("missingPluginsAreNamed:") + QTest::currentDataTag()});
    QVERIFY(child.waitForFinished(120000));
    const QByteArray output = child.readAll();
    QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, output.constData());
    // An exit code of zero isn't enough, since a skipped test gives it too; the line with PASS
    // shows that this very row ran.
    QVERIFY2(output.contains("PASS   : TstMediaDevice::missingPluginsAreNamed(" + QByteArray(QTest::currentDataTag())),
             output.constData());
}

// GStreamer's own start cannot be made to fail from outside; the device the
// program gets instead says why when it opens, and has nothing open.
void TstMediaDevice::mediaSystemThatCannotStart()
{
    // The reason given here is what open() must throw, word for word, whatever file is asked for.
    TUnavailableMediaDevice device(QStringLiteral("The media system GStreamer did not start: no memory"));
    QCOMPARE(OpenError(device, Fixture("short.wmv")),
             QStringLiteral("The media system GStreamer did not start: no memory"));
    QCOMPARE(device.mode(), Mode::NotOpen);
    QCOMPARE(device.deviceId(), quint16(0));
    QString message;
    try {
        device.play();
    } catch (const Error &error) {
        message = error.message();
    }
    // Commands fail with the same text as on a real device with nothing open, so a caller needn't
    // tell the two apart.
    QCOMPARE(message, QStringLiteral("No MCI device open"));
}

int main(int argc, char **argv)
{
    // Has to come before the QApplication, which chooses its platform when it is made; offscreen
    // needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    TstMediaDevice test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_mediadevice.moc"
