// The kinds of file users have, each opened and played by the real media
// device: the picture comes at the panel's size, the sound plays on.

#include "media/gstmediadevice.h"

#include <QApplication>
#include <QSignalSpy>
#include <QtTest>

using namespace std::chrono_literals;
using Mode = TMediaDevice::Mode;

// Each row of plays_data() runs plays() once with a device of its own, so no state passes from one
// format to the next.
class TestFormats : public QObject
{
    Q_OBJECT

private slots:
    void plays_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("picture");
        QTest::newRow("MP4 H.264/AAC") << "beeps.mp4" << true;
        QTest::newRow("WebM VP9/Opus") << "beeps.webm" << true;
        QTest::newRow("Matroska H.264/Vorbis") << "formats/clip.mkv" << true;
        QTest::newRow("Ogg Theora/Vorbis") << "formats/clip.ogv" << true;
        QTest::newRow("AVI MPEG-4/MP3") << "formats/clip.avi" << true;
        QTest::newRow("WMV") << "short.wmv" << true;
        QTest::newRow("MP3") << "beeps.mp3" << false;
        QTest::newRow("Opus") << "formats/clip.opus" << false;
        QTest::newRow("WAV") << "formats/clip.wav" << false;
    }
    void plays()
    {
        QFETCH(QString, file);
        QFETCH(bool, picture);
        TGstMediaDevice device;
        QSignalSpy frames(&device, &TMediaDevice::frameReady);
        // At 240 wide a 4:3 picture is 180 high, which leaves ten black rows above and ten below:
        // row 2 is then bar and row 100 picture.
        device.setDestination(QRect(0, 0, 240, 200));
        device.open(QStringLiteral(CUEVOX_FIXTURES "/") + file);
        QCOMPARE(device.mode(), Mode::Stopped);
        QVERIFY2(device.length() >= 1900ms, qPrintable(QString::number(device.length().count())));
        device.play();
        // The wait runs the event loop, so frames can arrive meanwhile; getting to 500 ms shows
        // that playback really moves.
        QTRY_VERIFY_WITH_TIMEOUT(device.position() >= 500ms, 5000);
        if (picture) {
            QVERIFY(!frames.isEmpty());
            const QImage frame = frames.last().first().value<QImage>();
            QCOMPARE(frame.size(), QSize(240, 200));
            // Wider than the destination: black bars above and below.
            QCOMPARE(qGray(frame.pixel(120, 2)), 0);
            // One point of the picture may itself be black, so either of two will do.
            QVERIFY(qGray(frame.pixel(120, 100)) > 0 || qGray(frame.pixel(60, 100)) > 0);
        } else {
            // A sound-only file must send no frame, neither at opening nor while it plays.
            QVERIFY(frames.isEmpty());
        }
        device.close();
    }
};

QTEST_MAIN(TestFormats)
#include "tst_formats.moc"
