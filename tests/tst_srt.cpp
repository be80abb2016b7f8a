/*
 * Feeds SRT text held in byte strings to ReadSrt and compares the script it returns with expected
 * strings. Cues and Problems flatten that script into lists, so a row can state a whole result:
 * "1000-4000 @2 A door opens." is the start and end in milliseconds, the line of the timing, then
 * the text. Timing, block splitting and encoding come first, then faulty blocks, markup in the
 * text, a file from disk and inputs of several megabytes.
 */
#include "cue/srt.h"
#include "timedscript.h"

#include <QFile>
#include <QTest>

namespace {

// Compared whole with what the reader reports, so a change of wording there has to be made here
// too.
const QString EndBeforeStart = QStringLiteral("The end time is before the start time.");

} // namespace

// Qt Test pairs slots by name: read runs once for each row that read_data adds, so both names have
// to change together.
class TestSrt : public QObject
{
    Q_OBJECT
private slots:
    void read_data();
    void read();
    void badBlock_data();
    void badBlock();
    void text_data();
    void text();
    void describeFile();
    void hugeInput_data();
    void hugeInput();
};

// Line numbers count from 1 and include blank lines. They point at the timing line, not at the
// number line above it.
void TestSrt::read_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QStringList>("cues");
    QTest::addColumn<QStringList>("problems");

    QTest::newRow("numbered blocks")
        << QByteArray("1\n00:00:01,000 --> 00:00:04,000\nA door opens.\n\n"
                      "2\n00:00:05,000 --> 00:00:07,500\nShe walks in.\n")
        << QStringList{"1000-4000 @2 A door opens.", "5000-7500 @6 She walks in."} << QStringList{};
    QTest::newRow("milliseconds kept exactly, full stop for comma")
        << QByteArray("1\n00:00:03,250 --> 00:00:04.001\na") << QStringList{"3250-4001 @2 a"} << QStringList{};
    // 100 hours are 100 * 3600 * 1000 = 360000000 ms.
    QTest::newRow("one- and three-digit hours")
        << QByteArray("1\n0:00:01,000 --> 100:00:00,000\na") << QStringList{"1000-360000000 @2 a"}
        << QStringList{};
    QTest::newRow("coordinates ignored, blanks around the arrow optional")
        << QByteArray("1\n00:00:01,000 --> 00:00:02,000  X1:100 X2:600 Y1:50 Y2:100\na\n\n"
                      "2\n 00:00:03,000-->00:00:04,000\nb")
        << QStringList{"1000-2000 @2 a", "3000-4000 @6 b"} << QStringList{};
    // The number line decides nothing: it may be absent, a word or padded with blanks, and cues
    // are told apart by their timing lines alone.
    QTest::newRow("numbers missing or wrong")
        << QByteArray("00:00:01,000 --> 00:00:02,000\na\n\n00:00:03,000 --> 00:00:04,000\nb\n\n"
                      "seven\n00:00:05,000 --> 00:00:06,000\nc\n\n 12 \n00:00:07,000 --> 00:00:08,000\nd")
        << QStringList{"1000-2000 @1 a", "3000-4000 @4 b", "5000-6000 @8 c", "7000-8000 @12 d"}
        << QStringList{};
    QTest::newRow("text lines joined with a space")
        << QByteArray("1\n00:00:01,000 --> 00:00:02,000\n- Who is there?\n- Only me.")
        << QStringList{"1000-2000 @2 - Who is there? - Only me."} << QStringList{};
    QTest::newRow("blank line left out between blocks")
        << QByteArray("1\n00:00:01,000 --> 00:00:02,000\na\n2\n00:00:03,000 --> 00:00:04,000\nb\n"
                      "00:00:05,000 --> 00:00:06,000\nc")
        << QStringList{"1000-2000 @2 a", "3000-4000 @5 b", "5000-6000 @7 c"} << QStringList{};
    QTest::newRow("lines of blanks separate blocks")
        << QByteArray("1\n00:00:01,000 --> 00:00:02,000\na\n \t\n2\n00:00:03,000 --> 00:00:04,000\nb")
        << QStringList{"1000-2000 @2 a", "3000-4000 @6 b"} << QStringList{};
    // The literal is split after the BOM because a hex escape takes in every hex digit that
    // follows, here the "1".
    QTest::newRow("BOM and CR LF")
        << QByteArray("\xEF\xBB\xBF" "1\r\n00:00:01,000 --> 00:00:02,000\r\ncaf\xC3\xA9\r\nau lait\r\n\r\n"
                      "2\r\n00:00:03,000 --> 00:00:04,000\r\nb\r\n")
        << QStringList{QString::fromUtf8("1000-2000 @2 café au lait"), "3000-4000 @7 b"} << QStringList{};
    // A lone E9 byte is not valid UTF-8, so without a BOM the file is read as Windows-1252, where
    // 93 and 94 are curly quotes and 80 is the euro sign.
    QTest::newRow("Windows-1252 bytes")
        << QByteArray("1\r\n00:00:01,000 --> 00:00:02,000\r\ncaf\xE9 \x93" "d\xE9j\xE0 vu\x94 \x80" "5\r\n")
        << QStringList{QString::fromUtf8("1000-2000 @2 café “déjà vu” €5")} << QStringList{};
    // The BOM settles the encoding: the stray E9 becomes U+FFFD instead of turning the whole file
    // into Windows-1252.
    QTest::newRow("BOM keeps a broken byte as UTF-8")
        << QByteArray("\xEF\xBB\xBF" "1\n00:00:01,000 --> 00:00:02,000\n\xC3\xA9t\xE9")
        << QStringList{QString::fromUtf8("1000-2000 @2 ét\uFFFD")} << QStringList{};
    // Both c and d start at 5000. c stays first because it comes first in the file, although d
    // ends earlier, so the sort has to be stable and look at the start only.
    QTest::newRow("sorted by start, ties in file order")
        << QByteArray("1\n00:00:05,000 --> 00:00:06,000\nc\n\n2\n00:00:01,000 --> 00:00:02,000\na\n\n"
                      "3\n00:00:05,000 --> 00:00:05,500\nd\n\n4\n00:00:03,000 --> 00:00:04,000\nb")
        << QStringList{"1000-2000 @6 a", "3000-4000 @14 b", "5000-6000 @2 c", "5000-5500 @10 d"}
        << QStringList{};
    // A cue left with no text, whether nothing was written or only an override was, keeps its
    // times and is no problem.
    QTest::newRow("empty text kept")
        << QByteArray("1\n00:00:01,000 --> 00:00:02,000\n\n2\n00:00:03,000 --> 00:00:04,000\n{\\an8}")
        << QStringList{"1000-2000 @2 ", "3000-4000 @5 "} << QStringList{};
    QTest::newRow("blank line inside a text")
        << QByteArray("1\n00:00:01,000 --> 00:00:02,000\nfirst half\n\nsecond half\n\n"
                      "2\n00:00:03,000 --> 00:00:04,000\nb")
        << QStringList{"1000-2000 @2 first half", "3000-4000 @8 b"} << QStringList{"@5 " + NoTiming};
    QTest::newRow("empty file") << QByteArray() << QStringList{} << QStringList{};
}

void TestSrt::read()
{
    QFETCH(QByteArray, file);
    QFETCH(QStringList, cues);
    QFETCH(QStringList, problems);

    const TimedScript script = ReadSrt(file);
    QCOMPARE(Cues(script), cues);
    QCOMPARE(Problems(script), problems);
}

// A bad block at lines 5 and on is reported once and left out; the cues
// around it stay.
void TestSrt::badBlock_data()
{
    QTest::addColumn<QByteArray>("block");
    QTest::addColumn<QString>("problem");

    auto row = [](const char *name, const char *block, int line, const QString &message) {
        QTest::newRow(name) << QByteArray(block) << QStringLiteral("@%1 %2").arg(line).arg(message);
    };
    row("minutes past 59", "2\n00:60:00,000 --> 01:00:00,000\nx", 6, StartPast59);
    row("seconds past 59", "2\n00:00:01,000 --> 00:00:60,000\nx", 6, EndPast59);
    row("four-digit hours", "2\n0000:00:01,000 --> 00:00:02,000\nx", 6, StartUnreadable);
    row("two-digit thousandths", "2\n00:00:01,00 --> 00:00:02,000\nx", 6, StartUnreadable);
    // Both times are unreadable here, yet only the start is reported: one block gives one problem.
    row("hours left out", "2\n00:01,000 --> 00:02,000\nx", 6, StartUnreadable);
    row("colon before thousandths", "2\n00:00:01:000 --> 00:00:02:000\nx", 6, StartUnreadable);
    row("letter in a number", "2\n00:00:01,000 --> 00:0O:02,000\nx", 6, EndUnreadable);
    // One millisecond too early is enough.
    row("end before start", "2\n00:00:05,000 --> 00:00:04,999\nx", 6, EndBeforeStart);
    row("arrow missing", "2\n00:00:01,000 00:00:02,000\nx", 6, NoArrow);
    row("arrow missing, number too", "00:00:01,000 - 00:00:02,000\nx", 5, NoArrow);
    // NoArrow is for a line that holds times without an arrow; a block with nothing like a timing
    // gets NoTiming, at its first line.
    row("number and text, no timing", "2\nx", 5, NoTiming);
}

void TestSrt::badBlock()
{
    QFETCH(QByteArray, block);
    QFETCH(QString, problem);

    const TimedScript script = ReadSrt("1\n00:00:01,000 --> 00:00:02,000\nbefore\n\n" + block
                                       + "\n\n3\n00:00:10,000 --> 00:00:11,000\nafter\n");
    QCOMPARE(Problems(script), QStringList{problem});
    // QCOMPARE leaves the slot when it fails, so the indexing below is not reached with fewer
    // cues.
    QCOMPARE(script.cues.size(), 2u);
    QCOMPARE(script.cues[0].text, "before");
    QCOMPARE(script.cues[1].text, "after");
}

void TestSrt::text_data()
{
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QString>("spoken");

    auto row = [](const char *name, const QByteArray &payload, const QString &spoken) {
        QTest::newRow(name) << payload << spoken;
    };
    row("italic, bold, underline", "<i>soft</i> <B>loud</B> <u>low</U>", "soft loud low");
    row("font", "<font color=\"#ffff00\">yellow</font> <FONT face=Arial size=3>big</Font >",
        "yellow big");
    row("overrides", "{\\an8}top {\\i1}x{\\i0}", "top x");
    // Only whole tag names count: "<fonts>" is not a font tag.
    row("other tags kept", "<3 <br> <v Bob> <fonts>", "<3 <br> <v Bob> <fonts>");
    row("unclosed kept", "<font color=red and {\\an8 on", "<font color=red and {\\an8 on");
    row("braces without a backslash kept", "{laughs}", "{laughs}");
    row("references not decoded", "Tom &amp; Jerry", "Tom &amp; Jerry");
    // The explicit length keeps the bytes after the NUL; a plain literal would end at it.
    row("NUL", QByteArray("a\0b", 3), QString::fromUtf8("a\uFFFDb"));
    // Trimming has to follow the removal of tags, or the blanks inside the italics would remain.
    row("blanks at the ends trimmed", "  <i> hello </i>  ", "hello");
}

void TestSrt::text()
{
    QFETCH(QByteArray, payload);
    QFETCH(QString, spoken);

    const TimedScript script = ReadSrt("1\n00:00:01,000 --> 00:00:02,000\n" + payload + "\n");
    QCOMPARE(Problems(script), QStringList{});
    QCOMPARE(script.cues.size(), 1u);
    QCOMPARE(script.cues[0].text, spoken);
}

// Saved by a Windows editor: CR LF and Windows-1252.
void TestSrt::describeFile()
{
    QFile file(QFINDTESTDATA("data/describe.srt"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const TimedScript script = ReadSrt(file.readAll());
    QCOMPARE(Problems(script), QStringList{});
    QCOMPARE(Cues(script), (QStringList{
        "1500-4000 @2 A lighthouse on a cliff, at dusk.",
        "6250-9000 @6 Waves break on the rocks below; a gull circles the lamp.",
        QString::fromUtf8("12000-14750 @11 Élise, the keeper, climbs the stairs."),
        QString::fromUtf8("62003-65000 @15 She writes in the log: “Storm – fog”."),
    }));
}

void TestSrt::hugeInput_data()
{
    AddHugeInputColumns();
    const QByteArray head = "1\n00:00:01,000 --> 00:00:02,000\n";
    // None of these openers is ever closed, so all stay as text. Searching to the end of the text
    // for each one would take quadratic time. The length is 6 * 1333333 = 7999998, less the last
    // blank, which is trimmed.
    QTest::newRow("8 MB of '<font '") << head + QByteArray("<font ").repeated(1'333'333) << 1 << 7'999'997;
    QTest::newRow("8 MB of '{\\'") << head + QByteArray("{\\").repeated(4'000'000) << 1 << 8'000'000;
    QTest::newRow("200000 blocks")
        << QByteArray("1\n00:00:01,000 --> 00:00:02,000\nab\n\n").repeated(200'000) << 200'000 << 2;
}

void TestSrt::hugeInput()
{
    CompareHugeInput(ReadSrt);
}

QTEST_GUILESS_MAIN(TestSrt)
#include "tst_srt.moc"
