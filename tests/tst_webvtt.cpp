#include "cue/webvtt.h"

#include <QFile>
#include <QTest>

namespace {

// Cues as "start-end @line text", in milliseconds, so a failure shows them whole.
QStringList Cues(const TimedScript &script)
{
    QStringList cues;
    for (const TimedCue &cue : script.cues)
        cues << QStringLiteral("%1-%2 @%3 %4").arg(cue.start.count()).arg(cue.end.count()).arg(cue.line).arg(cue.text);
    return cues;
}

QStringList Problems(const TimedScript &script)
{
    QStringList problems;
    for (const ScriptProblem &problem : script.problems)
        problems << QStringLiteral("@%1 %2").arg(problem.line).arg(problem.message);
    return problems;
}

const QString NoSignature = QStringLiteral("The file does not start with WEBVTT.");
const QString StartUnreadable = QStringLiteral("The start time cannot be read.");
const QString EndUnreadable = QStringLiteral("The end time cannot be read.");
const QString StartPast59 = QStringLiteral("The start time has minutes or seconds past 59.");
const QString EndPast59 = QStringLiteral("The end time has minutes or seconds past 59.");
const QString EndBeforeStart = QStringLiteral("The end time is before the start time.");
const QString NoArrow = QStringLiteral("The timing has no \"-->\" between its start and end.");
const QString NoTiming = QStringLiteral("The block has no timing line.");

} // namespace

class TestWebVtt : public QObject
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
    void voiceAndLanguage_data();
    void voiceAndLanguage();
};

void TestWebVtt::read_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QStringList>("cues");
    QTest::addColumn<QStringList>("problems");

    QTest::newRow("titled signature, header, identifiers")
        << QByteArray("WEBVTT - Audio description\nKind: descriptions\n\n"
                      "1\n00:01.000 --> 00:04.000\nA door opens.\n\n"
                      "intro\n00:05.000 --> 00:07.500\nShe walks in.\n")
        << QStringList{"1000-4000 @5 A door opens.", "5000-7500 @9 She walks in."} << QStringList{};
    QTest::newRow("milliseconds kept exactly")
        << QByteArray("WEBVTT\n\n00:03.250 --> 00:04.001\na") << QStringList{"3250-4001 @3 a"} << QStringList{};
    QTest::newRow("hours optional, of any length")
        << QByteArray("WEBVTT\n\n00:00.000 --> 01:00:00.001\na\n\n1:02:03.004 --> 123:04:05.006\nb")
        << QStringList{"0-3600001 @3 a", "3723004-443045006 @6 b"} << QStringList{};
    QTest::newRow("settings ignored, blanks around the arrow optional")
        << QByteArray("WEBVTT\n\n00:01.000 --> 00:02.000 line:0 position:20% align:start\na\n\n"
                      "\t00:03.000-->00:04.000\tvertical:rl\nb")
        << QStringList{"1000-2000 @3 a", "3000-4000 @6 b"} << QStringList{};
    QTest::newRow("NOTE, STYLE and REGION skipped")
        << QByteArray("WEBVTT\n\nREGION\nid:fred\nwidth:40%\n\nSTYLE\n::cue { color: yellow }\n\n"
                      "NOTE a comment\non two lines\n\n00:01.000 --> 00:02.000\nspoken\n\nNOTE\tlast")
        << QStringList{"1000-2000 @13 spoken"} << QStringList{};
    QTest::newRow("text lines joined with a space")
        << QByteArray("WEBVTT\n\n00:01.000 --> 00:02.000\nfirst\nsecond\nthird")
        << QStringList{"1000-2000 @3 first second third"} << QStringList{};
    QTest::newRow("BOM and CR LF")
        << QByteArray("\xEF\xBB\xBFWEBVTT\r\n\r\n00:01.000 --> 00:02.000\r\none\r\ntwo\r\n\r\n"
                      "00:03.000 --> 00:04.000\r\nthree\r\n")
        << QStringList{"1000-2000 @3 one two", "3000-4000 @7 three"} << QStringList{};
    QTest::newRow("line numbers across CR, LF and CR LF")
        << QByteArray("WEBVTT\r\n\r00:01.000 --> 00:02.000\none\r\rx\r\n00:99.000 --> 00:99.500\n")
        << QStringList{"1000-2000 @3 one"} << QStringList{"@7 " + StartPast59};
    QTest::newRow("lines of blanks separate blocks")
        << QByteArray("WEBVTT\n  \nid\n00:01.000 --> 00:02.000\na\n \t\nid\n00:03.000 --> 00:04.000\nb")
        << QStringList{"1000-2000 @4 a", "3000-4000 @8 b"} << QStringList{};
    QTest::newRow("timing without a blank line before it starts a cue")
        << QByteArray("WEBVTT\n00:01.000 --> 00:02.000\na\n00:03.000 --> 00:04.000\nb")
        << QStringList{"1000-2000 @2 a", "3000-4000 @4 b"} << QStringList{};
    QTest::newRow("sorted by start, ties in file order")
        << QByteArray("WEBVTT\n\n00:05.000 --> 00:06.000\nc\n\n00:01.000 --> 00:02.000\na\n\n"
                      "00:05.000 --> 00:05.500\nd\n\n00:03.000 --> 00:04.000\nb")
        << QStringList{"1000-2000 @6 a", "3000-4000 @12 b", "5000-6000 @3 c", "5000-5500 @9 d"}
        << QStringList{};
    QTest::newRow("empty text kept")
        << QByteArray("WEBVTT\n\n00:01.000 --> 00:02.000\n\n00:03.000 --> 00:04.000\n<i></i>")
        << QStringList{"1000-2000 @3 ", "3000-4000 @5 "} << QStringList{};
    QTest::newRow("no signature: reported, cues read")
        << QByteArray("00:01.000 --> 00:02.000\nhi") << QStringList{"1000-2000 @1 hi"}
        << QStringList{"@1 " + NoSignature};
    QTest::newRow("signature run into a word")
        << QByteArray("WEBVTTX\n\n00:01.000 --> 00:02.000\nhi") << QStringList{"1000-2000 @3 hi"}
        << QStringList{"@1 " + NoSignature};
    QTest::newRow("empty file") << QByteArray() << QStringList{} << QStringList{"@1 " + NoSignature};
    QTest::newRow("signature only") << QByteArray("WEBVTT") << QStringList{} << QStringList{};
}

void TestWebVtt::read()
{
    QFETCH(QByteArray, file);
    QFETCH(QStringList, cues);
    QFETCH(QStringList, problems);

    const TimedScript script = ReadWebVtt(file);
    QCOMPARE(Cues(script), cues);
    QCOMPARE(Problems(script), problems);
}

// A bad block at line 3 is reported once and left out; the cue after it stays.
void TestWebVtt::badBlock_data()
{
    QTest::addColumn<QByteArray>("block");
    QTest::addColumn<QString>("problem");

    auto row = [](const char *name, const char *block, int line, const QString &message) {
        QTest::newRow(name) << QByteArray(block) << QStringLiteral("@%1 %2").arg(line).arg(message);
    };
    row("seconds past 59", "00:60.000 --> 00:61.000\nx", 3, StartPast59);
    row("minutes past 59 after hours", "00:00.000 --> 01:60:00.000\nx", 3, EndPast59);
    row("60 minutes without hours", "60:00.000 --> 61:00.000\nx", 3, StartUnreadable);
    row("one-digit minutes", "1:02.000 --> 00:03.000\nx", 3, StartUnreadable);
    row("two-digit thousandths", "00:01.00 --> 00:02.000\nx", 3, StartUnreadable);
    row("four-digit thousandths", "00:01.000 --> 00:02.0005\nx", 3, EndUnreadable);
    row("comma before thousandths", "00:01,000 --> 00:02,000\nx", 3, StartUnreadable);
    row("letter in a number", "00:0a.000 --> 00:02.000\nx", 3, StartUnreadable);
    row("hours past any film", "1000000000:00:00.000 --> 1000000000:00:01.000\nx", 3, StartUnreadable);
    row("end missing", "00:01.000 -->\nx", 3, EndUnreadable);
    row("end before start", "00:05.000 --> 00:04.999\nx", 3, EndBeforeStart);
    row("arrow missing", "00:01.000 00:02.000\nx", 3, NoArrow);
    row("arrow missing after an identifier", "intro\n00:01.000 - 00:02.000\nx", 4, NoArrow);
    row("words before the arrow", "00:01.000 to --> 00:02.000\nx", 3, NoArrow);
    row("no timing at all", "stray words\nmore words", 3, NoTiming);
}

void TestWebVtt::badBlock()
{
    QFETCH(QByteArray, block);
    QFETCH(QString, problem);

    const TimedScript script = ReadWebVtt("WEBVTT\n\n" + block + "\n\n00:10.000 --> 00:11.000\nkept\n");
    QCOMPARE(Problems(script), QStringList{problem});
    QCOMPARE(script.cues.size(), 1u);
    QCOMPARE(script.cues[0].text, "kept");
}

void TestWebVtt::text_data()
{
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QString>("spoken");

    auto row = [](const char *name, const QByteArray &payload, const QString &spoken) {
        QTest::newRow(name) << payload << spoken;
    };
    row("voice", "<v Roger Bingham>We are in New York City", "We are in New York City");
    row("voice with class, closed", "<v.loud Mary>Run!</v>", "Run!");
    row("italic, bold, underline", "<i>soft</i> <b>loud</b> <u>low</u>", "soft loud low");
    row("class", "<c.yellow.bg_blue>sign</c>", "sign");
    row("ruby keeps its reading", "<ruby>\xE6\x9D\xB1<rt>higashi</rt></ruby>", QString::fromUtf8("\xE6\x9D\xB1higashi"));
    row("language", "<lang en-GB>colour</lang>", "colour");
    row("inline times", "Never <00:01.500>drink <01:00:02.000>liquid", "Never drink liquid");
    row("tag across joined lines", "<i>one\ntwo</i>", "one two");
    row("'<' without '>' kept", "3 < 4", "3 < 4");
    row("escapes", "Tom &amp; Jerry &lt;i&gt; &quot;x&quot; &apos;y&apos;", "Tom & Jerry <i> \"x\" 'y'");
    row("invisible characters", "a&nbsp;b&lrm;c&rlm;d", QString::fromUtf8("a\u00A0b\u200Ec\u200Fd"));
    row("numeric references", "caf&#233; caf&#xE9; caf&#XE9; &#x1F600;", QString::fromUtf8("café café café \U0001F600"));
    row("numeric references out of range", "&#0;&#xD800;&#x110000;&#99999999999;",
        QString(4, QChar::ReplacementCharacter));
    row("unknown references left as written", "&hearts; &amp &#; &#xZ; AT&T", "&hearts; &amp &#; &#xZ; AT&T");
    row("invalid UTF-8 and NUL", QByteArray("caf\xE9 a\0b", 8), QString::fromUtf8("caf\uFFFD a\uFFFDb"));
    row("blanks at the ends trimmed", "  <v Bob>  hello  ", "hello");
}

void TestWebVtt::text()
{
    QFETCH(QByteArray, payload);
    QFETCH(QString, spoken);

    const TimedScript script = ReadWebVtt("WEBVTT\n\n00:01.000 --> 00:02.000\n" + payload + "\n");
    QCOMPARE(Problems(script), QStringList{});
    QCOMPARE(script.cues.size(), 1u);
    QCOMPARE(script.cues[0].text, spoken);
}

void TestWebVtt::describeFile()
{
    QFile file(QFINDTESTDATA("data/describe.vtt"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const TimedScript script = ReadWebVtt(file.readAll());
    QCOMPARE(Cues(script), (QStringList{
        "1500-4000 @12 A lighthouse on a cliff, at dusk.",
        "6250-9000 @15 Waves break on the rocks below; a gull circles the lamp.",
        QString::fromUtf8("12000-14750 @20 Élise, the keeper, climbs the spiral stairs."),
        "62003-65000 @23 She writes in the log: \"Storm & fog\".",
    }));
    QCOMPARE(Problems(script), QStringList{});
}

// Inputs a reader going back over its text would take hours on.
void TestWebVtt::hugeInput_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("cues");
    QTest::addColumn<int>("lastLength");

    const QByteArray head = "WEBVTT\n\n00:01.000 --> 00:02.000\n";
    QTest::newRow("8 MB of '<'") << head + QByteArray(8'000'000, '<') << 1 << 8'000'000;
    QTest::newRow("8 MB of '&#'") << head + QByteArray("&#").repeated(4'000'000) << 1 << 8'000'000;
    QTest::newRow("8 MB of '&#' digits") << head + "&#" + QByteArray(8'000'000, '1') << 1 << 8'000'002;
    QTest::newRow("200000 cues")
        << "WEBVTT\n\n" + QByteArray("00:01.000 --> 00:02.000\nab\n\n").repeated(200'000) << 200'000 << 2;
}

void TestWebVtt::hugeInput()
{
    QFETCH(QByteArray, file);
    QFETCH(int, cues);
    QFETCH(int, lastLength);

    const TimedScript script = ReadWebVtt(file);
    QCOMPARE(int(script.cues.size()), cues);
    QCOMPARE(int(script.cues.back().text.size()), lastLength);
}

// The character and the language a cue is spoken in: its first <v> and
// <lang> spans.
void TestWebVtt::voiceAndLanguage_data()
{
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QString>("agent");
    QTest::addColumn<QString>("language");

    QTest::newRow("neither") << QByteArray("<i>Hello</i>") << "" << "";
    QTest::newRow("a voice") << QByteArray("<v Ann Lee>Hello") << "Ann Lee" << "";
    QTest::newRow("a voice with a class") << QByteArray("<v.loud Bob>Hi</v>") << "Bob" << "";
    QTest::newRow("a language") << QByteArray("<lang fr-CA>Bonjour</lang>") << "" << "fr-CA";
    QTest::newRow("both, the first of each") << QByteArray("<v N><lang de>Tag</lang> <v M><lang it>x</lang>")
                                             << "N" << "de";
    QTest::newRow("a lang tag without a language") << QByteArray("<lang>x</lang>") << "" << "";
}

void TestWebVtt::voiceAndLanguage()
{
    QFETCH(QByteArray, payload);
    QFETCH(QString, agent);
    QFETCH(QString, language);
    const TimedScript script = ReadWebVtt("WEBVTT\n\n00:01.000 --> 00:02.000\n" + payload + "\n");
    QCOMPARE(script.cues.size(), std::size_t(1));
    QCOMPARE(script.cues[0].agent, agent);
    QCOMPARE(script.cues[0].language, language);
}

QTEST_GUILESS_MAIN(TestWebVtt)
#include "tst_webvtt.moc"
