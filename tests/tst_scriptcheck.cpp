/*
 * Feeds small cue scripts to CheckScript() and compares the text CheckReport() makes of the
 * result, so wording, line numbers and times are pinned along with the logic. A report has two
 * halves parted by its first blank line: the cues as tab-separated rows, then the problems with a
 * summary as the last line. Listing() and Problems() cut it into these halves, and the small
 * functions after them build the expected sentences. Speaking time and the check against dialogue
 * have tables of their own, resting on 180 words a minute, or three a second.
 */
#include "cue/scriptcheck.h"

#include <QTest>

namespace {

// The report's cue lines: those before its first empty line.
QStringList Listing(const QString &report)
{
    return report.section(QStringLiteral("\n\n"), 0, 0).split(u'\n', Qt::SkipEmptyParts);
}

// The report's problems, each as "line: sentence" without the file's name.
QStringList Problems(const QString &report, const QString &name)
{
    QStringList problems = report.section(QStringLiteral("\n\n"), 1).split(u'\n', Qt::SkipEmptyParts);
    // removeLast() needs a list that isn't empty, so a report passed here must hold two newlines
    // in a row with the summary after them.
    problems.removeLast(); // the summary
    // For dub.txt, "dub.txt:2: The time..." becomes "2: The time...", the form the sentence
    // builders give. A line without the name is left as it is.
    for (QString &problem : problems) {
        if (problem.startsWith(name + u':'))
            problem.remove(0, name.size() + 1);
    }
    return problems;
}

// At 180 words a minute nine words take 9 / 180 of a minute, 3.0 s, so the rows below get overruns
// that are easy to work out.
const QString NineWords = QStringLiteral("a long description of nine words in one cue");

QString Skipped(int line, const QString &value)
{
    return QStringLiteral("%1: The time cannot be read ('%2' is not a valid integer value); the player reports this "
                          "and skips the line.")
        .arg(line)
        .arg(value);
}

QString HeldBack(int line, const QString &due, int by, const QString &at)
{
    // The marker %4 stands twice and a single arg() fills both, since a held-back line is spoken
    // at the very time the earlier line is due.
    return QStringLiteral("%1: This line is due at %2, but line %3 before it is due later, at %4; the player keeps "
                          "the order of the file and speaks this line right after that one, at %4.")
        .arg(line)
        .arg(due)
        .arg(by)
        .arg(at);
}

QString StartsFirst(int line, const QString &start, int above, const QString &aboveStart)
{
    return QStringLiteral("%1: This cue starts at %2, before the cue at line %3 above it, at %4; the player speaks "
                          "cues in the order of their start times, so this one comes first.")
        .arg(line)
        .arg(start)
        .arg(above)
        .arg(aboveStart);
}

QString IntoNext(int line, const QString &speaking, const QString &over, int next, const QString &nextStart)
{
    return QStringLiteral("%1: At 180 words a minute this cue takes about %2 s to speak and runs %3 s into the "
                          "next cue (line %4, at %5), which waits until it ends.")
        .arg(line)
        .arg(speaking, over)
        .arg(next)
        .arg(nextStart);
}

QString PastEnd(int line, const QString &speaking, const QString &over, const QString &end)
{
    return QStringLiteral("%1: At 180 words a minute this cue takes about %2 s to speak and runs %3 s past its end "
                          "time, %4.")
        .arg(line)
        .arg(speaking, over, end);
}

QString Empty(int line)
{
    return QStringLiteral("%1: The cue has no text; nothing is spoken.").arg(line);
}

QString AfterVideo(int line, const QString &start, const QString &end)
{
    return QStringLiteral("%1: This cue is due at %2, after the video ends at %3; it is never spoken.")
        .arg(line)
        .arg(start, end);
}

QString EndsBefore(int line, const QString &end, const QString &start)
{
    return QStringLiteral("%1: This cue ends at %2, before it starts at %3; the player speaks it at its start, as a "
                          "cue without an end time.")
        .arg(line)
        .arg(end, start);
}

} // namespace

// Qt Test pairs a test slot with the one of the same name plus _data, and runs the test once for
// each row added there.
class TestScriptCheck : public QObject
{
    Q_OBJECT
private slots:
    void check_data();
    void check();
    void summary_data();
    void summary();
    void speakingTime_data();
    void speakingTime();
    void overDialogue_data();
    void overDialogue();
};

// One small script per kind of problem, in each format: the report's listing
// and problems. A video length of -1: no video given.
void TestScriptCheck::check_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("script");
    QTest::addColumn<int>("videoMs");
    QTest::addColumn<QStringList>("listing");
    QTest::addColumn<QStringList>("problems");

    const QString lines = QStringLiteral("dub.txt");
    // The head [00:01.05] is hours, minutes and seconds: 1 minute 5 seconds, listed as 65.000.
    // This format has no end time, so the listing's second column is empty and two tabs follow the
    // start.
    QTest::newRow("lines: none")
        << lines << QByteArray("[00:00.01]a door opens\n[00:01.05]she walks in\n") << -1
        << QStringList{"1.000\t\ta door opens", "65.000\t\tshe walks in"} << QStringList{};
    // The letter o leaves "o2" as the number that cannot be read. The empty third line is reported
    // too, with an empty value, and it counts, so line numbers are those of the file.
    QTest::newRow("lines: head unreadable")
        << lines << QByteArray("[00:00.01]one\n[00:00.o2]two\n\n[00:00.03]three\n") << -1
        << QStringList{"1.000\t\tone", "3.000\t\tthree"} << QStringList{Skipped(2, "o2"), Skipped(3, "")};
    // The first ten characters are "[0:00.01]o", one too many, so the text loses its first letter.
    // The time is still read as 1 s.
    QTest::newRow("lines: head not ten characters")
        << lines << QByteArray("[0:00.01]one\n") << -1 << QStringList{"1.000\t\tne"}
        << QStringList{"1: The time head \"[0:00.01]\" is 9 characters long, not 10; the player takes the first 10 "
                       "characters of the line for the head, so it speaks \"ne\"."};
    QTest::newRow("lines: out of time order")
        << lines << QByteArray("[00:00.01]one\n[00:00.05]five\n[00:00.03]three\n[00:00.07]seven\n") << -1
        << QStringList{"1.000\t\tone", "5.000\t\tfive", "5.000\t\tthree", "7.000\t\tseven"}
        << QStringList{HeldBack(3, "3.000", 2, "5.000")};
    QTest::newRow("lines: speech runs into the next cue")
        << lines << ("[00:00.01]" + NineWords.toUtf8() + "\n[00:00.03]next\n") << -1
        << QStringList{"1.000\t\t" + NineWords, "3.000\t\tnext"} << QStringList{IntoNext(1, "3.0", "1.0", 2, "3.000")};
    QTest::newRow("lines: empty cues")
        << lines << QByteArray("[00:00.01]one\n[00:00.02]\n[00:00.03]   \n") << -1
        << QStringList{"1.000\t\tone", "2.000\t\t", "3.000\t\t   "} << QStringList{Empty(2), Empty(3)};
    QTest::newRow("lines: after the video's end")
        << lines << QByteArray("[00:00.01]one\n[00:00.04]four\n") << 3000
        << QStringList{"1.000\t\tone", "4.000\t\tfour"} << QStringList{AfterVideo(2, "4.000", "3.000")};
    // Tabs part the columns of the listing, so a tab in the text is written as a backslash and a
    // t, and a backslash is doubled to keep the two apart.
    QTest::newRow("lines: tab and backslash written out")
        << lines << QByteArray("[00:00.01]a\tb\\c\n") << -1 << QStringList{"1.000\t\ta\\tb\\\\c"} << QStringList{};

    const QString vtt = QStringLiteral("s.vtt");
    QTest::newRow("WebVTT: none, text as spoken")
        << vtt << QByteArray("WEBVTT\n\n00:01.000 --> 00:03.000\n<v Ann>A door</v> &amp; a key.\n") << -1
        << QStringList{"1.000\t3.000\tA door & a key."} << QStringList{};
    QTest::newRow("WebVTT: timing unreadable")
        << vtt << QByteArray("WEBVTT\n\n00:01.000 --> 00:02.000\none\n\n00:0x.000 --> 00:04.000\ntwo\n") << -1
        << QStringList{"1.000\t2.000\tone"} << QStringList{"6: The start time cannot be read."};
    // Unlike the line format, the cues are listed in the order of their starts with their times
    // unchanged, and the problem is put on the cue that is lower in the file.
    QTest::newRow("WebVTT: out of time order")
        << vtt << QByteArray("WEBVTT\n\n00:05.000 --> 00:06.000\nfive\n\n00:01.000 --> 00:02.000\none\n") << -1
        << QStringList{"1.000\t2.000\tone", "5.000\t6.000\tfive"}
        << QStringList{StartsFirst(6, "1.000", 3, "5.000")};
    // The speech ends at 4.0 s, just at the cue's own end, so only the next cue at 3.0 s is
    // overrun and one problem is expected.
    QTest::newRow("WebVTT: speech runs into the next cue")
        << vtt << ("WEBVTT\n\n00:01.000 --> 00:04.000\n" + NineWords.toUtf8() + "\n\n00:03.000 --> 00:05.000\nnext\n")
        << -1 << QStringList{"1.000\t4.000\t" + NineWords, "3.000\t5.000\tnext"}
        << QStringList{IntoNext(3, "3.0", "1.0", 6, "3.000")};
    // Four words take 4 / 3 = 1.33 s, shown as 1.3; the cue lasts 1.0 s, which leaves 0.3 s over.
    QTest::newRow("WebVTT: speech runs past the cue's end")
        << vtt << QByteArray("WEBVTT\n\n00:01.000 --> 00:02.000\nfour words spoken here\n") << -1
        << QStringList{"1.000\t2.000\tfour words spoken here"} << QStringList{PastEnd(3, "1.3", "0.3", "2.000")};
    QTest::newRow("WebVTT: empty cue")
        << vtt << QByteArray("WEBVTT\n\n00:01.000 --> 00:02.000\n<i></i>\n") << -1 << QStringList{"1.000\t2.000\t"}
        << QStringList{Empty(3)};
    // Only the reversed times are reported. The 1.3 s of speech are not measured against the end
    // at 1 s, since the cue counts as having no end.
    QTest::newRow("WebVTT: end before start, spoken without an end")
        << vtt << QByteArray("WEBVTT\n\n00:02.000 --> 00:01.000\nfour words spoken here\n") << -1
        << QStringList{"2.000\t1.000\tfour words spoken here"} << QStringList{EndsBefore(3, "1.000", "2.000")};
    // The length 63 is given because the constructor would otherwise stop at the NUL and drop the
    // second cue, whose row in the listing shows that reading went on.
    QTest::newRow("WebVTT: NUL read as U+FFFD")
        << vtt << QByteArray("WEBVTT\n\n00:01.000 --> 00:02.000\na\0b\n\n00:03.000 --> 00:04.000\nc\n", 63) << -1
        << QStringList{QString::fromUtf8("1.000\t2.000\ta\uFFFDb"), "3.000\t4.000\tc"} << QStringList{};
    QTest::newRow("WebVTT: after the video's end")
        << vtt << QByteArray("WEBVTT\n\n00:04.000 --> 00:05.000\nlate\n") << 3000 << QStringList{"4.000\t5.000\tlate"}
        << QStringList{AfterVideo(3, "4.000", "3.000")};

    const QString srt = QStringLiteral("s.srt");
    QTest::newRow("SRT: none, text as spoken")
        << srt << QByteArray("1\n00:00:01,000 --> 00:00:03,000\n<i>A door</i>\nopens.\n") << -1
        << QStringList{"1.000\t3.000\tA door opens."} << QStringList{};
    QTest::newRow("SRT: timing unreadable")
        << srt << QByteArray("1\n00:00:01,000 --> 00:00:02,000\none\n\n2\n00:00:0x,000 --> 00:00:04,000\ntwo\n")
        << -1 << QStringList{"1.000\t2.000\tone"} << QStringList{"6: The start time cannot be read."};
    QTest::newRow("SRT: out of time order")
        << srt << QByteArray("1\n00:00:05,000 --> 00:00:06,000\nfive\n\n2\n00:00:01,000 --> 00:00:02,000\none\n")
        << -1 << QStringList{"1.000\t2.000\tone", "5.000\t6.000\tfive"}
        << QStringList{StartsFirst(6, "1.000", 2, "5.000")};
    QTest::newRow("SRT: speech runs into the next cue")
        << srt
        << ("1\n00:00:01,000 --> 00:00:04,000\n" + NineWords.toUtf8() + "\n\n2\n00:00:03,000 --> 00:00:05,000\nnext\n")
        << -1 << QStringList{"1.000\t4.000\t" + NineWords, "3.000\t5.000\tnext"}
        << QStringList{IntoNext(2, "3.0", "1.0", 6, "3.000")};
    QTest::newRow("SRT: speech runs past the cue's end")
        << srt << QByteArray("1\n00:00:01,000 --> 00:00:02,000\nfour words spoken here\n") << -1
        << QStringList{"1.000\t2.000\tfour words spoken here"} << QStringList{PastEnd(2, "1.3", "0.3", "2.000")};
    QTest::newRow("SRT: empty cue")
        << srt << QByteArray("1\n00:00:01,000 --> 00:00:02,000\n{\\an8}\n") << -1 << QStringList{"1.000\t2.000\t"}
        << QStringList{Empty(2)};
    QTest::newRow("SRT: after the video's end")
        << srt << QByteArray("1\n00:00:04,000 --> 00:00:05,000\nlate\n") << 3000 << QStringList{"4.000\t5.000\tlate"}
        << QStringList{AfterVideo(2, "4.000", "3.000")};

    const QString dapt = QStringLiteral("s.ttml");
    const auto document = [](const QByteArray &body) {
        return "<tt xmlns=\"http://www.w3.org/ns/ttml\" xmlns:tta=\"http://www.w3.org/ns/ttml#audio\" "
               "xml:lang=\"en\">\n<body>\n" + body + "\n</body>\n</tt>\n";
    };
    QTest::newRow("DAPT: none, text as spoken")
        << dapt << document("<div xml:id=\"a\" begin=\"1s\" end=\"3s\"><p>A door <span>&amp; a key.</span></p></div>")
        << -1 << QStringList{"1.000\t3.000\tA door & a key."} << QStringList{};
    QTest::newRow("DAPT: speech runs past the description's end")
        << dapt << document("<div xml:id=\"a\" begin=\"1s\" end=\"2s\"><p>four words spoken here</p></div>") << -1
        << QStringList{"1.000\t2.000\tfour words spoken here"} << QStringList{PastEnd(3, "1.3", "0.3", "2.000")};
    // Spoken, the nine words would run 2.0 s past the end at 2 s; with speech turned off they are
    // listed but not timed.
    QTest::newRow("DAPT: text not to be spoken takes no time")
        << dapt
        << document("<div xml:id=\"a\" begin=\"1s\" end=\"2s\"><p tta:speak=\"none\">" + NineWords.toUtf8()
                    + "</p></div>")
        << -1 << QStringList{"1.000\t2.000\t" + NineWords} << QStringList{};
    QTest::newRow("DAPT: a problem of the document")
        << dapt << document("<div xml:id=\"a\" begin=\"1s\" end=\"2s\"><p><audio src=\"gone.wav\"/>Hi.</p></div>")
        << -1 << QStringList{"1.000\t2.000\tHi."}
        << QStringList{"3: The recording \"gone.wav\" is not played: there is no such file beside the document."};
}

void TestScriptCheck::check()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, script);
    QFETCH(int, videoMs);
    QFETCH(QStringList, listing);
    QFETCH(QStringList, problems);

    std::optional<std::chrono::milliseconds> length;
    if (videoMs >= 0)
        length = std::chrono::milliseconds(videoMs);
    const ScriptCheck check = CheckScript(script, name, length);
    const QString report = CheckReport(check, name);
    QCOMPARE(Listing(report), listing);
    QCOMPARE(Problems(report, name), problems);
}

void TestScriptCheck::summary_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("script");
    QTest::addColumn<QString>("summary");

    // An empty script is no error: it gives a summary with the plural "0 cues" and "no problems".
    // One of either takes the singular.
    QTest::newRow("no cues") << "dub.txt" << QByteArray() << "dub.txt: line format, 0 cues, no problems.";
    QTest::newRow("one cue, one problem")
        << "dub.txt" << QByteArray("[00:00.01]\n") << "dub.txt: line format, 1 cue, 1 problem.";
    QTest::newRow("WebVTT") << "a.vtt" << QByteArray("WEBVTT\n\n00:01.000 --> 00:02.000\na\n\n00:03.000 --> 00:04.000\nb")
                            << "a.vtt: WebVTT, 2 cues, no problems.";
    // The name ends in .txt like the line format's above, but the content decides. The cue has no
    // text, which is its one problem.
    QTest::newRow("SRT by its content") << "a.txt" << QByteArray("1\n00:00:01,000 --> 00:00:02,000\n\n")
                                        << "a.txt: SRT, 1 cue, 1 problem.";
}

// The last line of the report; a blank line always ends the listing.
void TestScriptCheck::summary()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, script);
    QFETCH(QString, summary);

    const QString report = CheckReport(CheckScript(script, name), name);
    QVERIFY(report.endsWith(u'\n'));
    // The final newline goes first, else the last section would be empty.
    QCOMPARE(report.chopped(1).section(u'\n', -1), summary);
    QVERIFY(report.startsWith(u'\n') || report.contains(QStringLiteral("\n\n")));
}

void TestScriptCheck::speakingTime_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("ms");

    QTest::newRow("nothing") << "" << 0;
    QTest::newRow("blanks") << " \t " << 0;
    // A minute over 180 words is 333.33 ms a word, cut to 333; two words give 666 and not 667, so
    // nothing is rounded up.
    QTest::newRow("one word") << "door" << 333;
    QTest::newRow("signs are not words") << "door - & key" << 666;
    // The total is cut, not each word: 180 times 333 would give 59,940 ms instead of 60,000.
    QTest::newRow("a minute's words") << QString("word ").repeated(CheckWordsPerMinute) << 60'000;
}

void TestScriptCheck::speakingTime()
{
    QFETCH(QString, text);
    QFETCH(int, ms);
    QCOMPARE(SpeakingTime(text).count(), ms);
}

// Dialogue at 5-8 s and 10-12 s; nine words take 3 s to speak, twelve 4 s.
void TestScriptCheck::overDialogue_data()
{
    QTest::addColumn<QByteArray>("script");
    QTest::addColumn<QStringList>("problems");

    // Takes the seconds summed over the dialogue lines met and, as the place, the first moment at
    // which speech and dialogue meet.
    const auto over = [](int line, const char *seconds, const char *from) {
        return QStringLiteral("%1: This cue is spoken over %2 s of dialogue in the programme (from %3).")
            .arg(line)
            .arg(QLatin1String(seconds), QLatin1String(from));
    };
    QTest::newRow("in a pause") << QByteArray("[00:00.01]a door opens\n") << QStringList{};
    QTest::newRow("over a line") << ("[00:00.04]" + NineWords.toUtf8() + "\n") << QStringList{over(1, "2.0", "5.000")};
    // Twelve words from 7 s last until 11 s: 1 s over the first line and 1 s over the second make
    // 2.0 s in one problem, not two.
    QTest::newRow("over two lines") << ("[00:00.02]x\n[00:00.07]" + NineWords.toUtf8() + " and three more\n")
                                    << QStringList{over(2, "2.0", "7.000")};
    // Speech from 2.1 s ends at 5.1 s, and 0.1 s of overlap is let pass. The cue's end at 9 s
    // plays no part, or the overlap would be 3 s.
    QTest::newRow("a breath of it") << ("WEBVTT\n\n00:02.100 --> 00:09.000\n" + NineWords.toUtf8() + "\n")
                                    << QStringList{};
    QTest::newRow("no text") << QByteArray("[00:00.06]\n") << QStringList{Empty(1)};
}

void TestScriptCheck::overDialogue()
{
    QFETCH(QByteArray, script);
    QFETCH(QStringList, problems);

    using namespace std::chrono_literals;
    const QString name = script.startsWith("WEBVTT") ? "dub.vtt" : "dub.txt";
    ScriptCheck check = CheckScript(script, name);
    // Adds its findings to the same check, which is why that isn't const here and why this must
    // come before CheckReport().
    CheckOverDialogue(check, {{5s, 8s}, {10s, 12s}});
    QCOMPARE(Problems(CheckReport(check, name), name), problems);
}

QTEST_APPLESS_MAIN(TestScriptCheck)
#include "tst_scriptcheck.moc"
