#include "app/fileopener.h"
#include "app/form1.h"
#include "app/listbox.h"
#include "app/panel.h"
#include "app/startfiles.h"
#include "errorboxwatcher.h"
#include "recordingdevice.h"

#include <QMimeData>
#include <QTemporaryDir>
#include <QtTest>

static const bool s_offscreen = qputenv("QT_QPA_PLATFORM", "offscreen");

using Mode = TMediaDevice::Mode;

namespace {

void Write(const QString &path, const QByteArray &text)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(text);
}

// Cues far enough out that no test here gets the voice ready: unit tests
// start no speech service.
const QByteArray Vtt = "WEBVTT\n\n00:30.250 --> 00:31.000\none\n\n00:35.500 --> 00:36.000\ntwo\n";

// Drops files on the window as a file manager would.
void Drop(QWidget *window, const QStringList &files)
{
    QMimeData data;
    QList<QUrl> urls;
    for (const QString &file : files)
        urls << QUrl::fromLocalFile(file);
    data.setUrls(urls);
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window, &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window, &drop);
}

} // namespace

class TestOpenFiles : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;

    QString file(const QString &name, const QByteArray &text = "x")
    {
        const QString path = m_dir.filePath(name);
        Write(path, text);
        return path;
    }

private slots:
    void init()
    {
        QDir dir(m_dir.path());
        for (const QString &name : dir.entryList(QDir::Files))
            dir.remove(name);
    }

    // A video's script is looked for beside it, by its own name first.
    void scriptFoundBeside_data()
    {
        QTest::addColumn<QStringList>("present");
        QTest::addColumn<QString>("found");
        QTest::newRow("own name .vtt first") << QStringList{"film.vtt", "film.srt", "dub.txt"} << "film.vtt";
        QTest::newRow("then .srt") << QStringList{"film.srt", "film.txt", "dub.txt"} << "film.srt";
        QTest::newRow("then .ttml") << QStringList{"film.ttml", "film.dapt", "film.txt"} << "film.ttml";
        QTest::newRow("then .dapt") << QStringList{"film.dapt", "film.txt"} << "film.dapt";
        QTest::newRow("then .txt") << QStringList{"film.txt", "dub.txt"} << "film.txt";
        QTest::newRow("then dub.txt") << QStringList{"dub.txt", "other.vtt"} << "dub.txt";
        QTest::newRow("base name keeps its dots") << QStringList{"my.film.srt", "my.srt"} << "my.film.srt";
        QTest::newRow("none") << QStringList{"other.srt"} << "";
    }
    void scriptFoundBeside()
    {
        QFETCH(QStringList, present);
        QFETCH(QString, found);
        const QString video = file(found.startsWith("my.") ? "my.film.mp4" : "film.mp4");
        for (const QString &name : present)
            file(name);
        const QString expected = found.isEmpty() ? QString() : m_dir.filePath(found);
        QCOMPARE(TStartFiles::given(video).script, expected);
    }

    // Given on the command line: the video plays at once with its script,
    // and the title names it.
    void givenVideoPlaysWithItsScript_data()
    {
        QTest::addColumn<bool>("withScript");
        QTest::addColumn<QString>("title");
        QTest::newRow("script beside") << true << "film.mp4 - Cuevox";
        QTest::newRow("no script") << false << "film.mp4 (no script) - Cuevox";
    }
    void givenVideoPlaysWithItsScript()
    {
        QFETCH(bool, withScript);
        QFETCH(QString, title);
        const QString video = file("film.mp4");
        if (withScript)
            file("film.vtt", Vtt);
        ErrorBoxWatcher boxes;
        auto *device = new RecordingDevice;
        TForm1 form(TStartFiles::given(video), std::unique_ptr<TMediaDevice>(device));
        form.show();
        QCOMPARE(form.windowTitle(), title);
        QCOMPARE(form.Panel1->accessibleName(), QStringLiteral("film.mp4"));
        QTRY_COMPARE(device->mode(), Mode::Playing);
        QVERIFY(form.Timer1->isActive());
        QCOMPARE(form.ListBox1->count(), withScript ? 2 : 0);
        QVERIFY(boxes.texts.isEmpty());
    }

    // Files that cannot be opened are named in the box; the window stays.
    void givenFilesThatCannotOpen()
    {
        ErrorBoxWatcher boxes;
        TForm1 form(TStartFiles::given(m_dir.filePath("gone.mp4"), m_dir.filePath("gone.vtt")),
                    std::make_unique<RecordingDevice>());
        QCOMPARE(boxes.texts,
                 (QStringList{QString("Cannot open file \"%1\". No such file or directory.").arg(m_dir.filePath("gone.vtt")),
                              QString("Cannot open file \"%1\". No such file or directory.").arg(m_dir.filePath("gone.mp4"))}));
        QCOMPARE(boxes.captions, (QStringList{"Cuevox", "Cuevox"}));
    }

    // A timed script's unreadable blocks are reported once, at load, with
    // their lines; the others are kept.
    void badBlocksReportedAtLoad()
    {
        const QString video = file("film.mp4");
        file("film.srt", "1\n00:00:41,000 --> 00:00:42,000\none\n\n2\n00:00:4x,000 --> 00:00:43,000\nbad\n\n"
                         "3\n00:00:44,000 --> 00:00:45,000\nthree\n");
        ErrorBoxWatcher boxes;
        TForm1 form(TStartFiles::given(video), std::make_unique<RecordingDevice>());
        QCOMPARE(boxes.texts.size(), 1);
        QVERIFY2(boxes.texts.first().contains("Line 6: "), qPrintable(boxes.texts.first()));
        QCOMPARE(form.ListBox1->count(), 2);
    }

    // Installed and started from the menu: nothing beside the executable,
    // no box, a window ready for a video.
    void nothingBesideOpensQuietly()
    {
        ErrorBoxWatcher boxes;
        auto *device = new RecordingDevice;
        TForm1 form(m_dir.path(), std::unique_ptr<TMediaDevice>(device));
        form.show();
        QTest::qWait(100);
        QVERIFY(boxes.texts.isEmpty());
        QCOMPARE(form.windowTitle(), QStringLiteral("Cuevox"));
        QCOMPARE(device->mode(), Mode::NotOpen);
        QVERIFY(!form.Panel1->caption().isEmpty());
    }

    // A script dropped while playing replaces the pending cues from the
    // position on; a video dropped starts over with it.
    void dropScriptThenVideo()
    {
        const QString first = file("first.mp4");
        const QString second = file("second.webm");
        const QString script = file("late.vtt", Vtt);
        file("second.srt", "1\n00:00:40,000 --> 00:00:42,000\nsecond\n");
        ErrorBoxWatcher boxes;
        auto *device = new RecordingDevice;
        TForm1 form(TStartFiles::given(first), std::unique_ptr<TMediaDevice>(device));
        form.show();
        QTRY_COMPARE(device->mode(), Mode::Playing);
        device->currentPosition = std::chrono::milliseconds(33000);

        Drop(&form, {script});
        QCOMPARE(form.ListBox1->count(), 1); // the cue at 30.250 is behind
        QCOMPARE(form.ListBox1->cues().timedHead()->text, QStringLiteral("two"));
        QCOMPARE(form.windowTitle(), QStringLiteral("first.mp4 - Cuevox"));

        device->currentPosition = std::chrono::milliseconds(0);
        Drop(&form, {second});
        QCOMPARE(form.windowTitle(), QStringLiteral("second.webm - Cuevox"));
        QCOMPARE(form.opener().files().script, m_dir.filePath("second.srt"));
        QCOMPARE(form.ListBox1->count(), 1);
        QTRY_COMPARE(device->mode(), Mode::Playing);
        QVERIFY(boxes.texts.isEmpty());
    }

    // A film chosen as the script is refused in one sentence; the script
    // that plays stays.
    void videoChosenAsScript()
    {
        const QString video = file("film.mp4");
        const QString script = file("cues.txt", "[00:00.01]one\n");
        const QString other = m_dir.filePath("other.wmv");
        QVERIFY(QFile::copy(CUEVOX_FIXTURES "/short.wmv", other));
        ErrorBoxWatcher boxes;
        auto *device = new RecordingDevice;
        TForm1 form(TStartFiles::given(video, script), std::unique_ptr<TMediaDevice>(device));
        form.opener().openScript(other);
        QTRY_COMPARE(boxes.texts, QStringList{"\"other.wmv\" is a video or sound file, not a script. A text track of "
                                              "the video is spoken from the menu's \"Speak a text track of the "
                                              "video\"."});
        QCOMPARE(form.opener().files().script, script);
        QCOMPARE(form.ListBox1->count(), 1);
    }

    // The line format keeps its rules when opened: cues before the position
    // go, lines that cannot be read stay to be reported in their turn.
    void lineScriptOpenedMidway()
    {
        const QString video = file("film.mp4");
        const QString script = file("cues.txt", "[00:00.01]gone\n[00:00.xx]bad\n[00:01.30]kept\n");
        auto *device = new RecordingDevice;
        TForm1 form(TStartFiles::given(video), std::unique_ptr<TMediaDevice>(device));
        device->currentPosition = std::chrono::milliseconds(5000);
        form.opener().openScript(script);
        QCOMPARE(form.ListBox1->count(), 2);
        QCOMPARE(form.ListBox1->cues().head(), QByteArrayView("[00:00.xx]bad"));
    }
};

QTEST_MAIN(TestOpenFiles)
#include "tst_openfiles.moc"
