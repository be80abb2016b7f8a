/*
 * Checks the TForm1 window end to end: widget layout, keyboard focus, start-up, error boxes and
 * playback. A test builds a temporary folder holding a script, a movie, both or neither, then
 * constructs the form on that folder, which loads its files during construction. Tests that need
 * no real playback hand the form a RecordingDevice, while those that open broken files or play the
 * clip let it use the real one. Results are read from the form's public widgets, mainly the
 * player's mode, the state of Timer1 and the texts an ErrorBoxWatcher collected.
 */
#include "app/form1.h"
#include "app/panel.h"
#include "app/listbox.h"
#include "errorboxwatcher.h"
#include "recordingdevice.h"

#include <QLabel>
#include <QSlider>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

// Runs during static initialisation, before the main function from QTEST_MAIN creates the
// application. Qt picks its platform plugin at that moment, so setting the variable inside a test
// would come too late.
static const bool s_offscreen = qputenv("QT_QPA_PLATFORM", "offscreen");

using Mode = TMediaDevice::Mode;

// Qt Test runs the private slots as tests and takes the rows for a test from the slot of the same
// name ending in _data. The class has no data members, so no test depends on what another left
// behind.
class TestForm1 : public QObject
{
    Q_OBJECT

private:
    // A folder with the given files: "dub" gets a two-line script, "movie"
    // the short test video.
    static std::unique_ptr<QTemporaryDir> folderWith(bool dub, bool movie)
    {
        // The folder is deleted with this object, so callers keep the pointer for the whole test.
        // They declare it before the form, which is therefore destroyed first, while its files
        // still exist.
        auto dir = std::make_unique<QTemporaryDir>();
        if (dub) {
            QFile file(dir->filePath("dub.txt"));
            file.open(QIODevice::WriteOnly);
            // Without the Text flag the bytes go out as written, CRLF included. These two lines
            // are the count of 2 that tests expect in ListBox1.
            file.write("[00:00.01]one\r\n[00:00.02]two\r\n");
        }
        if (movie)
            QFile::copy(QStringLiteral(CUEVOX_FIXTURES "/short.wmv"), dir->filePath("movie.wmv"));
        return dir;
    }

    static bool usable(TForm1 &form, TMPBtnType kind) { return form.MediaPlayer1->button(kind)->usable(); }

private slots:
    void layout_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QRect>("design");
        QTest::addColumn<bool>("visible");
        QTest::newRow("Label3") << "Label3" << QRect(490, 0, 23, 13) << true;
        QTest::newRow("Label4") << "Label4" << QRect(490, 376, 17, 13) << true;
        QTest::newRow("MediaPlayer1") << "MediaPlayer1" << QRect(240, 392, 57, 30) << true;
        QTest::newRow("Panel1") << "Panel1" << QRect(8, 8, 481, 377) << true;
        // The list box is expected to be hidden, yet its position and size are still checked like
        // those of the visible widgets.
        QTest::newRow("ListBox1") << "ListBox1" << QRect(96, 176, 345, 97) << false;
        QTest::newRow("TrackBar1") << "TrackBar1" << QRect(488, 16, 25, 361) << true;
    }
    void layout()
    {
        QFETCH(QString, name);
        QFETCH(QRect, design);
        QFETCH(bool, visible);
        auto dir = folderWith(true, true);
        TForm1 form(dir->path(), std::make_unique<RecordingDevice>());
        // isVisible() is true only once the parent window is shown, so without this call the rows
        // expecting a visible widget would fail.
        form.show();
        QWidget *widgets[] = {form.Label3, form.Label4, form.MediaPlayer1, form.Panel1, form.ListBox1, form.TrackBar1};
        // Must stay in the same order as the widgets array, because the index found here selects
        // the widget there.
        const QStringList names{"Label3", "Label4", "MediaPlayer1", "Panel1", "ListBox1", "TrackBar1"};
        QWidget *widget = widgets[names.indexOf(name)];
        // The rows hold design coordinates; scaled() turns them into the pixels the form uses, so
        // the test is not tied to one scale.
        const QRect expected = form.scaled(design.x(), design.y(), design.width(), design.height());
        QCOMPARE(widget->pos(), expected.topLeft());
        if (!qobject_cast<QLabel *>(widget)) // labels size themselves to their caption
            QCOMPARE(widget->size(), expected.size());
        QCOMPARE(widget->isVisible(), visible);
    }

    void window()
    {
        auto dir = folderWith(true, true);
        TForm1 form(dir->path(), std::make_unique<RecordingDevice>());
        form.show();
        QCOMPARE(form.windowTitle(), QStringLiteral("Cuevox"));
        QCOMPARE(form.size(), QSize(form.scaled(522), form.scaled(435)));
        // Equal minimum and maximum sizes mean that the user cannot resize the window.
        QCOMPARE(form.minimumSize(), form.maximumSize());
        QVERIFY(!(form.windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
        QVERIFY(!form.windowIcon().isNull());
        QCOMPARE(form.Label3->text(), QStringLiteral("Max:"));
        QCOMPARE(form.Label4->text(), QStringLiteral("Min"));
        QVERIFY(!form.Label1->isVisible());
        QVERIFY(!form.Label2->isVisible());
        QCOMPARE(form.Panel1->caption(), QStringLiteral("Panel1"));
        QCOMPARE(form.Timer1->interval(), 10);
        QVERIFY(!form.Timer1->isActive());
        QCOMPARE(form.MediaPlayer1->button(btPlay)->accessibleName(), QStringLiteral("Play"));
        QCOMPARE(form.MediaPlayer1->button(btPause)->accessibleName(), QStringLiteral("Pause"));
        // Two 29-pixel buttons sharing one pixel column.
        const QRect play = form.MediaPlayer1->button(btPlay)->geometry();
        const QRect pause = form.MediaPlayer1->button(btPause)->geometry();
        // QRect::right() is left plus width minus 1. With Play at 0 and 29 wide it gives 28, where
        // Pause must begin; the pair then covers 29 + 29 - 1 = 57 pixels, the design width of
        // MediaPlayer1.
        QCOMPARE(pause.left(), play.right());
        QCOMPARE(play.width() + pause.width() - 1, form.MediaPlayer1->width());
    }

    void keyboard()
    {
        auto dir = folderWith(true, true);
        TForm1 form(dir->path(), std::make_unique<RecordingDevice>());
        form.show();
        // focusWidget() is null until the window is active, so the focus checks have to wait for
        // this.
        QVERIFY(QTest::qWaitForWindowActive(&form));
        QWidget *play = form.MediaPlayer1->button(btPlay);
        QWidget *pause = form.MediaPlayer1->button(btPause);
        QCOMPARE(QApplication::focusWidget(), play);
        QTest::keyClick(play, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), pause);
        QTest::keyClick(pause, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), form.TrackBar1);
        // Tab from the track bar must wrap round to Play, which closes the ring of three stops.
        QTest::keyClick(form.TrackBar1, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), play);
        QTest::keyClick(play, Qt::Key_Right);
        QCOMPARE(QApplication::focusWidget(), pause);
        QTest::keyClick(pause, Qt::Key_Left);
        QCOMPARE(QApplication::focusWidget(), play);
        QTest::keyClick(play, Qt::Key_Space);
        QVERIFY(form.Timer1->isActive());
        QCOMPARE(form.MediaPlayer1->mode(), Mode::Playing);
    }

    void startUp()
    {
        auto dir = folderWith(true, true);
        // Has to exist before the form, since error boxes can come up inside the form's
        // constructor.
        ErrorBoxWatcher boxes;
        TForm1 form(dir->path(), std::make_unique<RecordingDevice>());
        QVERIFY(boxes.texts.isEmpty());
        QCOMPARE(form.ListBox1->count(), 2);
        QCOMPARE(form.MediaPlayer1->mode(), Mode::Stopped);
        QVERIFY(form.MediaPlayer1->deviceId() != 0);
        QVERIFY(form.MediaPlayer1->timeFormatMilliseconds());
        // The last two arguments are width and height, not a corner. For a panel 481 wide the
        // picture starts at column 1, is 480 wide and ends at column 480, the panel's last.
        QCOMPARE(form.Panel1->destination(), QRect(1, 1, form.Panel1->width() - 1, form.Panel1->height() - 1));
        QVERIFY(usable(form, btPlay));
        QVERIFY(!usable(form, btPause));
        QCOMPARE(form.TrackBar1->value(), 500);
    }

    void startUpFailures_data()
    {
        QTest::addColumn<bool>("dub");
        QTest::addColumn<bool>("movie");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("cues");
        // The movie is present in this row, yet the player must stay NotOpen: a missing script
        // ends start-up before the movie is opened. The %1 is replaced by the folder path in the
        // test.
        QTest::newRow("no dub.txt") << false << true << "Cannot open file \"%1/dub.txt\". No such file or directory." << 0;
        // Two cues are expected despite the error, so the script must be loaded before the movie
        // is tried.
        QTest::newRow("no movie.wmv") << true << false << "Resource not found." << 2;
    }
    void startUpFailures()
    {
        QFETCH(bool, dub);
        QFETCH(bool, movie);
        QFETCH(QString, message);
        QFETCH(int, cues);
        auto dir = folderWith(dub, movie);
        ErrorBoxWatcher boxes;
        auto device = std::make_unique<RecordingDevice>();
        // Ownership moves into the form on the next line, so this plain pointer is kept to read
        // what the device recorded.
        auto *recorded = device.get();
        TForm1 form(dir->path(), std::move(device));
        // Comparing whole lists also proves that exactly one box appeared.
        QCOMPARE(boxes.texts, QStringList{QString(message).replace("%1", dir->path())});
        QCOMPARE(boxes.captions, QStringList{"Cuevox"});
        QCOMPARE(boxes.icons(), QList<QMessageBox::Icon>{QMessageBox::Critical});
        QCOMPARE(form.ListBox1->count(), cues);
        QCOMPARE(form.MediaPlayer1->mode(), Mode::NotOpen);
        QCOMPARE(form.MediaPlayer1->deviceId(), quint16(0));
        QCOMPARE(form.TrackBar1->value(), 0);
        QVERIFY(recorded->volumes.isEmpty());
        QVERIFY(!usable(form, btPlay));
        QVERIFY(!usable(form, btPause));
        QVERIFY(form.Panel1->frame().isNull());

        // The keyboard still reaches Play: the clock switches on, then the
        // player reports that nothing is open.
        form.show();
        QVERIFY(QTest::qWaitForWindowActive(&form));
        QTest::keyClick(form.MediaPlayer1->button(btPlay), Qt::Key_Space);
        QCOMPARE(boxes.texts.size(), 2);
        QCOMPARE(boxes.texts.last(), QStringLiteral("No MCI device open."));
        QVERIFY(form.Timer1->isActive());
        // The mouse does not press a greyed button.
        form.Timer1->stop();
        QTest::mouseClick(form.MediaPlayer1->button(btPlay), Qt::LeftButton);
        QVERIFY(!form.Timer1->isActive());
    }

    // Files that are not a playable video, on the real device: one error box
    // with the media system's text, the script loaded, the window usable.
    void unplayableMovie_data()
    {
        QTest::addColumn<QByteArray>("content");
        QByteArray noise(64 * 1024, '\0');
        // A fixed seed gives the same bytes on every run. The unsigned product wraps at 32 bits
        // and the top byte is kept: the first step yields 3554416254, whose top byte is 211.
        quint32 seed = 12345;
        for (char &byte : noise)
            byte = char((seed = seed * 1103515245u + 12345u) >> 24);
        QTest::newRow("text") << QByteArray("Not a video at all.\n");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("random bytes") << noise;
    }
    void unplayableMovie()
    {
        QFETCH(QByteArray, content);
        auto dir = folderWith(true, false);
        QFile movie(dir->filePath("movie.wmv"));
        QVERIFY(movie.open(QIODevice::WriteOnly));
        movie.write(content);
        // Closing flushes the buffered bytes to disk before the form opens the file.
        movie.close();
        ErrorBoxWatcher boxes;
        TForm1 form(dir->path());
        QCOMPARE(boxes.texts.size(), 1);
        // The wording comes from the media system and can differ between machines, so only its
        // presence is checked.
        QVERIFY(!boxes.texts.first().isEmpty());
        QCOMPARE(form.ListBox1->count(), 2);
        QCOMPARE(form.MediaPlayer1->mode(), Mode::NotOpen);
        QVERIFY(!usable(form, btPlay));
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
    }

    // A video cut short plays what it has and ends, with one report at most.
    void truncatedMovie_data()
    {
        QTest::addColumn<int>("percent");
        QTest::newRow("half") << 50;
        QTest::newRow("the first 2 %") << 2;
    }
    void truncatedMovie()
    {
        QFETCH(int, percent);
        auto dir = folderWith(true, false);
        QFile video(QStringLiteral(CUEVOX_FIXTURES "/short.wmv"));
        QVERIFY(video.open(QIODevice::ReadOnly));
        QFile movie(dir->filePath("movie.wmv"));
        QVERIFY(movie.open(QIODevice::WriteOnly));
        // Multiplying before dividing matters in integer arithmetic: 2 / 100 is 0, while 1000
        // bytes * 2 / 100 gives 20.
        movie.write(video.read(video.size() * percent / 100));
        movie.close();
        ErrorBoxWatcher boxes;
        TForm1 form(dir->path());
        form.show();
        // Two outcomes are accepted. If the fragment cannot be opened, exactly one report is
        // required and the test ends; otherwise it must play to a stop.
        if (form.MediaPlayer1->mode() == Mode::NotOpen) { // too little to open
            QCOMPARE(boxes.texts.size(), 1);
            return;
        }
        form.MediaPlayer1->press(btPlay);
        QTRY_COMPARE_WITH_TIMEOUT(form.MediaPlayer1->mode(), Mode::Stopped, 10000);
        QVERIFY(boxes.texts.size() <= 1);
        QVERIFY(usable(form, btPlay));
    }

    // Play, Pause, Pause, Play and the end of the media, on the real device.
    void transport()
    {
        auto dir = folderWith(true, true);
        ErrorBoxWatcher boxes;
        TForm1 form(dir->path());
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QCOMPARE(form.MediaPlayer1->mode(), Mode::Stopped);
        // Frames arrive through the event loop, so the first one is waited for rather than
        // expected at once.
        QTRY_VERIFY(!form.Panel1->frame().isNull());

        auto *play = form.MediaPlayer1->button(btPlay);
        auto *pause = form.MediaPlayer1->button(btPause);
        QTest::mouseClick(play, Qt::LeftButton);
        QCOMPARE(form.MediaPlayer1->mode(), Mode::Playing);
        QVERIFY(form.Timer1->isActive());
        QVERIFY(!play->usable());
        QVERIFY(pause->usable());
        // Waits until playback has really advanced, so that the Pause below lands in the middle of
        // the video.
        QTRY_VERIFY(form.MediaPlayer1->position() > std::chrono::milliseconds(300));

        QTest::mouseClick(pause, Qt::LeftButton);
        QCOMPARE(form.MediaPlayer1->mode(), Mode::Paused);
        QVERIFY(!form.Timer1->isActive());
        QVERIFY(play->usable());
        QVERIFY(pause->usable());

        // The second Pause resumes the video and the cue clock with it.
        QTest::mouseClick(pause, Qt::LeftButton);
        QCOMPARE(form.MediaPlayer1->mode(), Mode::Playing);
        QVERIFY(form.Timer1->isActive());

        QTRY_COMPARE_WITH_TIMEOUT(form.MediaPlayer1->mode(), Mode::Stopped, 10000);
        QVERIFY(play->usable());
        QVERIFY(!pause->usable());
        // Unlike Pause, reaching the end of the media leaves the cue clock running.
        QVERIFY(form.Timer1->isActive());

        // Play at the end starts again from the beginning.
        QTest::mouseClick(play, Qt::LeftButton);
        QCOMPARE(form.MediaPlayer1->mode(), Mode::Playing);
        QTRY_VERIFY(form.MediaPlayer1->position() < std::chrono::milliseconds(2000));
        QVERIFY(boxes.texts.isEmpty());
    }

    // A double click on Pause while playing: paused, then resumed; the clock
    // follows the video.
    void pauseTwiceQuickly()
    {
        auto dir = folderWith(true, true);
        TForm1 form(dir->path(), std::make_unique<RecordingDevice>());
        form.show();
        QTest::mouseClick(form.MediaPlayer1->button(btPlay), Qt::LeftButton);
        QTest::mouseDClick(form.MediaPlayer1->button(btPause), Qt::LeftButton);
        // The double click has to count as two presses, Playing to Paused and back. If the second
        // were dropped, the mode would stay Paused with the clock stopped.
        QCOMPARE(form.MediaPlayer1->mode(), Mode::Playing);
        QVERIFY(form.Timer1->isActive());
    }
};

// Supplies main(), which creates the application and runs the slots. The moc output is included
// after it because a class with Q_OBJECT is defined in this source file rather than in a header.
QTEST_MAIN(TestForm1)
#include "tst_form1.moc"
