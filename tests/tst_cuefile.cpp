/*
 * Checks how cue files get from disk into a CueList: the bytes are read unchanged, split at LF, CR
 * or CR LF, and appended to the list. SplitCueLines is tested on byte arrays and ReadCueFile on
 * files written to a temporary folder, while the fixtures take the whole way through loadFromFile.
 * Expected lines are bytes rather than strings, because a script need not be valid UTF-8. A file
 * that cannot be opened must give an Error with the full path and the reason.
 */
#include "base/error.h"
#include "cue/cuefile.h"
#include "cue/cuelist.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <unistd.h>

using Lines = QList<QByteArray>;

namespace {

// A span is only a begin and a length within text, so the bytes are copied out for comparing.
Lines Split(const QByteArray &text)
{
    Lines lines;
    for (const CueSpan &span : SplitCueLines(text))
        lines << text.mid(span.begin, span.length);
    return lines;
}

Lines Items(const CueList &list)
{
    Lines lines;
    for (qsizetype i = 0; i < list.count(); ++i)
        lines << list.item(i).toByteArray();
    return lines;
}

// Empty when the file could be read; an exception of another type passes through.
QString ErrorOf(const QString &path)
{
    try {
        ReadCueFile(path);
    } catch (const Error &e) {
        return e.message();
    }
    return QString();
}

} // namespace

class TestCueFile : public QObject
{
    Q_OBJECT
private slots:
    void split_data();
    void split();
    void readFile();
    void openError_data();
    void openError();
    void relativePathReportedInFull();
    void loadFixture_data();
    void loadFixture();
    void loadAppends();

private:
    // Each call overwrites the same dub.txt, so the file has to be read before the next call.
    QString write(const QByteArray &text);
    QTemporaryDir m_dir;
};

QString TestCueFile::write(const QByteArray &text)
{
    const QString path = m_dir.filePath("dub.txt");
    QFile file(path);
    // qFatal ends the whole run; QVERIFY returns without a value and so cannot be used in a
    // function that gives back a path.
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size())
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

void TestCueFile::split_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<Lines>("lines");

    QTest::newRow("empty") << QByteArray() << Lines{};
    QTest::newRow("no final end") << QByteArray("a\nb") << Lines{"a", "b"};
    // A line end closes a line rather than opening the next, so no empty line follows the last
    // one.
    QTest::newRow("final LF adds nothing") << QByteArray("a\n") << Lines{"a"};
    QTest::newRow("final CR LF adds nothing") << QByteArray("a\r\n") << Lines{"a"};
    QTest::newRow("final CR adds nothing") << QByteArray("a\r") << Lines{"a"};
    QTest::newRow("CR LF") << QByteArray("a\r\nb\r\nc") << Lines{"a", "b", "c"};
    QTest::newRow("lone CR") << QByteArray("a\rb\rc") << Lines{"a", "b", "c"};
    QTest::newRow("mixed ends") << QByteArray("a\r\nb\rc\nd") << Lines{"a", "b", "c", "d"};
    // Only CR followed by LF counts as one end. Here LF closes "a" and CR closes an empty line.
    QTest::newRow("LF CR is two ends") << QByteArray("a\n\rb") << Lines{"a", "", "b"};
    QTest::newRow("LF CR at the end") << QByteArray("a\n\r") << Lines{"a", ""};
    QTest::newRow("CR CR LF") << QByteArray("a\r\r\nb") << Lines{"a", "", "b"};
    QTest::newRow("only a line end") << QByteArray("\n") << Lines{""};
    QTest::newRow("blank lines kept") << QByteArray("\r\n\r\na\n\n") << Lines{"", "", "a", ""};
    QTest::newRow("not trimmed") << QByteArray(" a \t\n\tb ") << Lines{" a \t", "\tb "};
    // Long text is searched sixteen bytes at a time: ends at and across the
    // edges of those blocks.
    QTest::newRow("CR LF across a block edge")
        << QByteArray(15, 'a') + "\r\n" + QByteArray(20, 'b') + "\n\r" + QByteArray(14, 'c') + "\r"
        << Lines{QByteArray(15, 'a'), QByteArray(20, 'b'), "", QByteArray(14, 'c')};
    // Counted from 0, LF is byte 15 and CR byte 31, the last of their blocks; the c's fill the
    // third block without an end.
    QTest::newRow("ends on a block edge")
        << QByteArray(15, 'a') + "\n" + QByteArray(15, 'b') + "\r" + QByteArray(16, 'c')
        << Lines{QByteArray(15, 'a'), QByteArray(15, 'b'), QByteArray(16, 'c')};
    QTest::newRow("BOM kept as bytes") << QByteArray("\xEF\xBB\xBF[00:00.01]a")
                                       << Lines{"\xEF\xBB\xBF[00:00.01]a"};
}

void TestCueFile::split()
{
    QFETCH(QByteArray, text);
    QFETCH(Lines, lines);
    QCOMPARE(Split(text), lines);
}

void TestCueFile::readFile()
{
    QVERIFY(m_dir.isValid());
    // A BOM, a byte that is not valid UTF-8 and mixed line ends: decoding or translating the text
    // would change them.
    const QByteArray bytes("\xEF\xBB\xBF[00:00.01]caf\xE9\r\n\n\r[00:00.02] b");
    QCOMPARE(ReadCueFile(write(bytes)), bytes);
    // NULs are kept: WebVTT reads past them; the line format's list stops at
    // the first.
    QCOMPARE(ReadCueFile(write(QByteArray("a\nb\0c\nd", 7))), QByteArray("a\nb\0c\nd", 7));
    // The length has to be given, as QByteArray would otherwise stop at the NUL and be empty.
    QCOMPARE(ReadCueFile(write(QByteArray("\0a", 2))), QByteArray("\0a", 2));
    QCOMPARE(ReadCueFile(write(QByteArray())), QByteArray());
    // Its head alone: no more than asked, whatever the file's length.
    const QByteArray film(3 * 65536 + 7, 'x');
    QCOMPARE(ReadCueFileHead(write(film), 512), film.left(512));
    // These are 33 bytes, so asking for 512 gives the whole file and is no error.
    QCOMPARE(ReadCueFileHead(write(bytes), 512), bytes);
}

void TestCueFile::openError_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("reason");

    QTest::newRow("missing") << "missing.txt" << "No such file or directory";
    QTest::newRow("missing folder") << "nowhere/dub.txt" << "No such file or directory";
    QTest::newRow("directory") << "folder" << "Is a directory";
    QTest::newRow("unreadable") << "unreadable.txt" << "Permission denied";
}

void TestCueFile::openError()
{
    QFETCH(QString, name);
    QFETCH(QString, reason);
    QVERIFY(m_dir.isValid());
    const QString path = m_dir.filePath(name);
    QDir(m_dir.path()).mkpath("folder");
    if (name == "unreadable.txt") {
        if (::geteuid() == 0) {
            // Root reads any file: this row runs again as an ordinary user.
            QProcess child;
            child.setProcessChannelMode(QProcess::MergedChannels);
            // Qt Test takes function:row, so the child runs just this row. It is not root there,
            // so it skips this branch and starts no further child.
            child.start("setpriv", {"--reuid=65534", "--regid=65534", "--clear-groups", "--",
                                    QCoreApplication::applicationFilePath(), "openError:unreadable"});
            QVERIFY(child.waitForFinished(60000));
            const QByteArray output = child.readAll();
            QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, output.constData());
            // A skipped row exits with 0 as well, so the PASS line is needed to show that the
            // check really ran.
            QVERIFY2(output.contains("PASS   : TestCueFile::openError(unreadable)"), output.constData());
            return;
        }
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // With no permission bits left, even the file's owner is refused.
        QVERIFY(file.setPermissions(QFileDevice::Permissions()));
    }
    QCOMPARE(ErrorOf(path), QString("Cannot open file \"%1\". %2").arg(path, reason));
}

void TestCueFile::relativePathReportedInFull()
{
    QVERIFY(m_dir.isValid());
    const QString previous = QDir::currentPath();
    QVERIFY(QDir::setCurrent(m_dir.path()));
    const QString error = ErrorOf("sub/../missing.txt");
    // Restored before the comparison, because a failing QCOMPARE leaves the function and later
    // tests would run in the wrong folder.
    QVERIFY(QDir::setCurrent(previous));
    // The path is reported absolute and tidied: "sub/.." is gone from it, although no such folder
    // exists.
    QCOMPARE(error, QString("Cannot open file \"%1\". No such file or directory")
                        .arg(QDir(m_dir.path()).absoluteFilePath("missing.txt")));
}

void TestCueFile::loadFixture_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<Lines>("lines");

    QTest::newRow("Windows script") << "data/script-crlf.txt"
                                    << Lines{"[00:00.00] Hello.", "[00:01.50] but we also", "",
                                             "[00:03.05]caf\xE9 au lait"};
    QTest::newRow("mixed ends, BOM, no final end")
        << "data/script-mixed.txt"
        << Lines{"\xEF\xBB\xBF[00:00.01]one", "[00:00.02]two", "[00:00.03]three", "",
                 "[00:00.04] four "};
}

void TestCueFile::loadFixture()
{
    QFETCH(QString, name);
    QFETCH(Lines, lines);
    const QString path = QFINDTESTDATA(name);
    // QFINDTESTDATA gives an empty path when it finds nothing; the test then fails with the
    // fixture's name.
    QVERIFY2(!path.isEmpty(), qPrintable(name));
    CueList list;
    list.loadFromFile(path);
    QCOMPARE(Items(list), lines);
}

void TestCueFile::loadAppends()
{
    const QString path = QFINDTESTDATA("data/script-crlf.txt");
    QVERIFY(!path.isEmpty());
    CueList list;
    // "second" has no line end, yet the first loaded line must not be joined to it: 2 items here
    // and 4 from the file make 6.
    list.addText("first\r\nsecond");
    list.loadFromFile(path);
    QCOMPARE(list.count(), 6);
    QCOMPARE(list.item(0), "first");
    QCOMPARE(list.item(1), "second");
    QCOMPARE(list.item(2), "[00:00.00] Hello.");
    QCOMPARE(list.item(5), "[00:03.05]caf\xE9 au lait");

    // The count checked after this shows that a failed load adds nothing.
    QVERIFY_THROWS_EXCEPTION(Error, list.loadFromFile(m_dir.filePath("missing.txt")));
    QCOMPARE(list.count(), 6);
}

// Provides the QCoreApplication through which openError finds its own executable.
QTEST_GUILESS_MAIN(TestCueFile)
#include "tst_cuefile.moc"
