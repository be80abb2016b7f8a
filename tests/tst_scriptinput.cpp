// The script reader given what is no script file: each is refused at once,
// with the file-open failure's text or the cue list's own; and a file that
// stops coming, given up after a bounded wait.

#include "base/error.h"
#include "cue/cuefile.h"
#include "stallfs.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

class TestScriptInput : public QObject
{
    Q_OBJECT

private slots:
    void refusedAtOnce_data();
    void refusedAtOnce();
    void givenUpWhenReadingStalls_data();
    void givenUpWhenReadingStalls();

private:
    QTemporaryDir m_dir;
};

void TestScriptInput::refusedAtOnce_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("expected");
    QVERIFY(m_dir.isValid());
    const auto notRegular = [](const QString &path) {
        return QString("Cannot open file \"%1\". Not a regular file").arg(path);
    };

    // With no writer, opening it to read would wait for one for ever.
    const QString fifo = m_dir.filePath("fifo.txt");
    QVERIFY(::mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0);
    QTest::newRow("named pipe") << fifo << notRegular(fifo);
    // Endless: read to its end, it would fill memory.
    const QString zero = m_dir.filePath("zero.txt");
    QVERIFY(QFile::link("/dev/zero", zero));
    QTest::newRow("link to /dev/zero") << zero << notRegular(zero);
    QTest::newRow("/dev/urandom") << "/dev/urandom" << notRegular("/dev/urandom");

    // One byte more than the cue list holds, and no block of it on the disk:
    // refused by its size, before a byte is read. (Read, its first byte, a
    // NUL, would end the text at once.)
    const QString huge = m_dir.filePath("huge.txt");
    QFile file(huge);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QVERIFY(file.resize(qint64(CueTextLimit) + 1));
    file.close();
    QTest::newRow("one byte over the limit") << huge << "Unable to insert a line";
}

void TestScriptInput::refusedAtOnce()
{
    QFETCH(QString, path);
    QFETCH(QString, expected);
    QString error;
    QElapsedTimer clock;
    clock.start();
    try {
        ReadCueFile(path);
    } catch (const Error &e) {
        error = e.message();
    }
    QCOMPARE(error, expected);
    // Reading 4 GiB would take seconds; waiting on the pipe, for ever.
    QVERIFY2(clock.elapsed() < 1000, qPrintable(QString("took %1 ms").arg(clock.elapsed())));
}

void TestScriptInput::givenUpWhenReadingStalls_data()
{
    QTest::addColumn<qint64>("stallAfter");

    QTest::newRow("no byte comes") << qint64(0);
    QTest::newRow("stops after the first line") << qint64(14);
}

// A script on a network share whose server has gone: its reads never return.
// The reader gives up after its wait, whatever the read does meanwhile.
void TestScriptInput::givenUpWhenReadingStalls()
{
    QFETCH(qint64, stallAfter);
    if (const QString why = StallFs::unavailable(); !why.isEmpty())
        QSKIP(qPrintable(why));
    StallFs share;
    QVERIFY(share.add("dub.txt", "[00:00.01]one\n[00:00.02]two\n"));
    QVERIFY(share.mount(stallAfter));
    const QString path = share.filePath("dub.txt");
    QString error;
    QElapsedTimer clock;
    clock.start();
    try {
        ReadCueFile(path, std::chrono::milliseconds(500));
    } catch (const Error &e) {
        error = e.message();
    }
    QCOMPARE(error, QString("Cannot read file \"%1\". The file did not finish reading within 0.5 seconds").arg(path));
    QVERIFY2(clock.elapsed() < 2000, qPrintable(QString("took %1 ms").arg(clock.elapsed())));
}

QTEST_GUILESS_MAIN(TestScriptInput)
#include "tst_scriptinput.moc"
