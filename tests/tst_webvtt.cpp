/*
 * Checks how WebVTT bytes become cues and reported problems. Each test function runs once per row
 * of the _data function of the same name. read() takes the long way, through a file on disk,
 * format detection, LoadScript and a CueList, and compares the outcome as strings; the other two
 * hand bytes straight to ReadWebVtt, for very large input and for the voice and language of a cue.
 */
#include "cue/cuelist.h"
#include "cue/scriptformat.h"
#include "cue/scriptloader.h"
#include "cue/webvtt.h"
#include "timedscript.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Compared as a whole string, so it has to match the loader's message to the letter.
const QString NoSignature = QStringLiteral("The file does not start with WEBVTT.");

// A literal's bytes, NULs included.
template <std::size_t N>
QByteArray Bytes(const char (&text)[N])
{
    // N counts the literal's closing NUL, hence N - 1. Giving the length matters: without it
    // QByteArray would stop at the first NUL, and "a\0b" would yield one byte instead of three.
    return QByteArray(text, qsizetype(N - 1));
}

// The script at path as the player loads it, cues in the order they go out.
TimedScript Load(const QString &path)
{
    CueList list;
    TimedScript script;
    script.problems = LoadScript(list, path);
    // Copies the head before removing it, until the list has no timed cue left; this empties the
    // list.
    for (; list.timedHead(); list.removeHead())
        script.cues.push_back(*list.timedHead());
    return script;
}

} // namespace

class TestWebVtt : public QObject
{
    Q_OBJECT
private slots:
    void read_data();
    void read();
    void hugeInput_data();
    void hugeInput();
    void voiceAndLanguage_data();
    void voiceAndLanguage();

private:
    // Shared by the rows of read(), each of which overwrites the same script.vtt in it.
    QTemporaryDir m_dir;
};

// Small files, one for each branch of the standard's parser algorithm, by
// the part of it they go through.
void TestWebVtt::read_data()
{
    // A cue is written as start and end in milliseconds, the line of its timing counted from 1,
    // and its text: "1000-2000 @3 a". A problem is its line and message.
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QStringList>("cues");
    QTest::addColumn<QStringList>("problems");

    // Leaving out the problems means that loading must report none.
    const auto row = [](const char *name, const QByteArray &file, const QStringList &cues,
                        const QStringList &problems = {}) { QTest::newRow(name) << file << cues << problems; };
    // A timing line that fails: reported at line 3, its cue left out, the
    // cue after it kept.
    const auto failed = [](const char *name, const char *timing, const QString &problem) {
        QTest::newRow(name) << "WEBVTT\n\n" + QByteArray(timing) + "\nx\n\n00:10.000 --> 00:11.000\nkept\n"
                            << QStringList{"10000-11000 @6 kept"} << QStringList{"@3 " + problem};
    };
    // Has no line break at its end, so a row can append more text to the cue or let the file end
    // inside it.
    const QByteArray cue = "00:01.000 --> 00:02.000\na";

    // parser steps 1 to 6: decoding and the signature.
    row("signature: alone", "WEBVTT", {});
    row("signature: after a byte order mark", "\xEF\xBB\xBFWEBVTT\n\n" + cue, {"1000-2000 @3 a"});
    row("signature: a space and a title", "WEBVTT - Audio description\n\n" + cue, {"1000-2000 @3 a"});
    row("signature: a tab and a title", "WEBVTT\ttitle\n\n" + cue, {"1000-2000 @3 a"});
    row("signature: CR LF and lone CR", "WEBVTT\r\n\r\n00:01.000 --> 00:02.000\r\none\r\rx\r\n"
        "00:99.000 --> 00:99.500\n", {"1000-2000 @3 one"}, {"@7 " + StartPast59});
    // Only a space, a tab or a line end may follow the signature; an X makes it another word.
    row("signature: run into a word", "WEBVTTX\n\n" + cue, {}, {"@1 " + NoSignature});
    row("signature: lower case", "webvtt\n\n" + cue, {}, {"@1 " + NoSignature});
    row("signature: below an empty line", "\nWEBVTT\n\n" + cue, {}, {"@1 " + NoSignature});
    // One byte order mark is dropped. The second stays as a character, so the text no longer
    // starts with the signature.
    row("signature: two byte order marks", "\xEF\xBB\xBF\xEF\xBB\xBFWEBVTT\n\n" + cue, {}, {"@1 " + NoSignature});
    row("signature: missing", cue, {}, {"@1 " + NoSignature});
    row("signature: empty file", "", {}, {"@1 " + NoSignature});

    // parser steps 7 to 14: the header and the block loop.
    row("header: title, Kind and Language lines",
        "WEBVTT - Title\nKind: descriptions\nLanguage: en\n\n" + cue, {"1000-2000 @5 a"});
    // No empty line is needed before the first cue: a line with an arrow ends the header.
    row("header: a timing right below the signature", "WEBVTT\n" + cue, {"1000-2000 @2 a"});
    row("header: a timing right below header lines", "WEBVTT\nKind: descriptions\n" + cue, {"1000-2000 @3 a"});
    row("header: empty lines before the first block", "WEBVTT\n\n\n\n" + cue, {"1000-2000 @5 a"});

    // collect a WebVTT block.
    row("block: identifiers",
        "WEBVTT\n\n1\n00:01.000 --> 00:04.000\nA door opens.\n\nintro\n00:05.000 --> 00:07.500\nShe walks in.\n",
        {"1000-4000 @4 A door opens.", "5000-7500 @8 She walks in."});
    row("block: text lines joined with a space", "WEBVTT\n\n" + cue + "\nsecond\nthird",
        {"1000-2000 @3 a second third"});
    row("block: an identifier holding \"-->\" fails as a timing, the cue below is kept",
        "WEBVTT\n\nfrom-->to\n" + cue, {"1000-2000 @4 a"}, {"@3 " + StartUnreadable});
    row("block: two lines before a timing are no cue, the timing begins one",
        "WEBVTT\n\nstray\nwords\n" + cue, {"1000-2000 @5 a"}, {"@3 " + NoTiming});
    row("block: a timing among the text begins the next cue",
        "WEBVTT\n\n" + cue + "\n00:03.000 --> 00:04.000\nb", {"1000-2000 @3 a", "3000-4000 @5 b"});
    row("block: a timing right below a timing", "WEBVTT\n\n00:01.000 --> 00:02.000\n00:03.000 --> 00:04.000\nb",
        {"1000-2000 @3 ", "3000-4000 @4 b"});
    // The blanks are joined like other text: "a", a space, the line's own space and tab, a space,
    // "next".
    row("block: a line of blanks is text, not a break",
        "WEBVTT\n\n" + cue + "\n \t\nnext\n00:03.000 --> 00:04.000\nb",
        {"1000-2000 @3 a  \t next", "3000-4000 @7 b"});
    row("block: an empty line ends the text", "WEBVTT\n\n" + cue + "\n\nstray words\n", {"1000-2000 @3 a"},
        {"@6 " + NoTiming});
    // One problem for the whole block: the two lost lines are not reported again as a block
    // without a timing.
    row("block: the text of a failed timing goes with it",
        "WEBVTT\n\n00:0x.000 --> 00:02.000\nlost\nlost too\n\n00:03.000 --> 00:04.000\nkept",
        {"3000-4000 @7 kept"}, {"@3 " + StartUnreadable});
    row("block: NOTE, STYLE and REGION hold no cue",
        "WEBVTT\n\nREGION\nid:fred\nwidth:40%\n\nSTYLE\n::cue { color: yellow }\n\n"
        "NOTE a comment\non two lines\n\n00:01.000 --> 00:02.000\nspoken\n\nNOTE\tlast\n\nSTYLE\n::cue {}",
        {"1000-2000 @13 spoken"});
    // NOTE opens a comment only when no timing follows directly below; here the cue is spoken.
    row("block: NOTE above a timing is an identifier", "WEBVTT\n\nNOTE\n" + cue, {"1000-2000 @4 a"});
    // The second cue has only tags, so its text is empty once they are dropped; neither cue is
    // left out for that.
    row("block: empty text kept", "WEBVTT\n\n00:01.000 --> 00:02.000\n\n00:03.000 --> 00:04.000\n<i></i>",
        {"1000-2000 @3 ", "3000-4000 @5 "});
    row("block: sorted by start, ties in file order",
        "WEBVTT\n\n00:05.000 --> 00:06.000\nc\n\n00:01.000 --> 00:02.000\na\n\n"
        "00:05.000 --> 00:05.500\nd\n\n00:03.000 --> 00:04.000\nb",
        {"1000-2000 @6 a", "3000-4000 @12 b", "5000-6000 @3 c", "5000-5500 @9 d"});

    // collect WebVTT cue timings and settings.
    row("timings: settings ignored, blanks around the arrow optional",
        "WEBVTT\n\n00:01.000 --> 00:02.000 line:0 position:20% align:start\na\n\n"
        "\t00:03.000-->00:04.000\tvertical:rl\nb\n\n00:05.000 --> 00:06.000x\nc",
        {"1000-2000 @3 a", "3000-4000 @6 b", "5000-6000 @9 c"});
    // Reading keeps such times as written and reports nothing.
    row("timings: an end before the start is kept", "WEBVTT\n\n00:05.000 --> 00:04.999\nx", {"5000-4999 @3 x"});
    row("timings: an end at the start is kept", "WEBVTT\n\n00:05.000 --> 00:05.000\nx", {"5000-5000 @3 x"});
    failed("timings: words before the arrow", "00:01.000 to --> 00:02.000", NoArrow);
    // The arrow has to follow the start time directly; the one at the end of the line does not
    // make up for the single hyphen.
    failed("timings: a single hyphen", "00:01.000 -> 00:02.000 -->", NoArrow);
    failed("timings: end missing", "00:01.000 -->", EndUnreadable);
    // Without an arrow the line is still taken for an attempt at a timing, so the message is
    // NoArrow and not NoTiming.
    failed("timings: no arrow at all", "00:01.000 00:02.000", NoArrow);
    QTest::newRow("timings: no arrow at all, after an identifier")
        << QByteArray("WEBVTT\n\nintro\n00:01.000 - 00:02.000\nx\n\n00:10.000 --> 00:11.000\nkept\n")
        << QStringList{"10000-11000 @7 kept"} << QStringList{"@4 " + NoArrow};

    // collect a WebVTT timestamp.
    row("timestamp: thousandths kept exactly", "WEBVTT\n\n00:03.250 --> 00:04.001\na", {"3250-4001 @3 a"});
    // 1:02:03.004 is 3723 s and 4 ms, so 3723004; 123:04:05.006 is 443045 s and 6 ms, so
    // 443045006.
    row("timestamp: hours optional, of any length",
        "WEBVTT\n\n00:00.000 --> 01:00:00.001\na\n\n1:02:03.004 --> 123:04:05.006\nb",
        {"0-3600001 @3 a", "3723004-443045006 @6 b"});
    // Well-formed digits that are too large get a message of their own, apart from times that
    // cannot be read.
    failed("timestamp: seconds past 59", "00:60.000 --> 00:61.000", StartPast59);
    failed("timestamp: minutes past 59 after hours", "00:00.000 --> 01:60:00.000", EndPast59);
    // A first number above 59, or not of two digits, is taken as hours, and hours need both
    // minutes and seconds after them. Only two numbers are here, so the time is unreadable rather
    // than past 59. The next two rows fail the same way.
    failed("timestamp: 60 minutes without hours", "60:00.000 --> 61:00.000", StartUnreadable);
    failed("timestamp: three digits without hours", "100:00.000 --> 101:00.000", StartUnreadable);
    failed("timestamp: one-digit minutes", "1:02.000 --> 00:03.000", StartUnreadable);
    failed("timestamp: one-digit seconds", "00:00:1.000 --> 00:00:03.000", StartUnreadable);
    failed("timestamp: two-digit thousandths", "00:01.00 --> 00:02.000", StartUnreadable);
    // A fourth digit spoils the time, while the letter in "00:06.000x" above is passed over as the
    // start of the settings.
    failed("timestamp: four-digit thousandths", "00:01.000 --> 00:02.0005", EndUnreadable);
    failed("timestamp: comma before thousandths", "00:01,000 --> 00:02,000", StartUnreadable);
    failed("timestamp: letter in a number", "00:0a.000 --> 00:02.000", StartUnreadable);
    // The digits are well formed, but 10^9 hours would be 3.6 * 10^15 ms; the time is refused.
    failed("timestamp: hours past any film", "1000000000:00:00.000 --> 1000000000:00:01.000", StartUnreadable);

    // parser step 1 again: a NUL is U+FFFD, a character like any other.
    row("NUL: in a cue's text, the cues after it kept",
        Bytes("WEBVTT\n\n00:01.000 --> 00:02.000\na\0b\n\n00:03.000 --> 00:04.000\nc"),
        {QString::fromUtf8("1000-2000 @3 a\uFFFDb"), "3000-4000 @6 c"});
    row("NUL: in a header line and an identifier",
        Bytes("WEBVTT\nKind:\0\n\nid\0\n00:01.000 --> 00:02.000\na"), {"1000-2000 @5 a"});
    row("NUL: a line of it is not empty",
        Bytes("WEBVTT\n\n00:01.000 --> 00:02.000\na\n\0\n00:03.000 --> 00:04.000\nb"),
        {QString::fromUtf8("1000-2000 @3 a \uFFFD"), "3000-4000 @6 b"});
    // The replaced NUL is neither a space nor a tab, so the signature fails as it does with
    // WEBVTTX.
    row("NUL: after the signature", Bytes("WEBVTT\0\n\n00:01.000 --> 00:02.000\na"), {},
        {"@1 " + NoSignature});

    // A cue's text as spoken: tags dropped, references decoded.
    const auto text = [](const char *name, const QByteArray &payload, const QString &spoken) {
        QTest::addRow("text: %s", name) << "WEBVTT\n\n00:01.000 --> 00:02.000\n" + payload + '\n'
                                        << QStringList{"1000-2000 @3 " + spoken} << QStringList{};
    };
    // The voice span is left open here; its tag is dropped all the same.
    text("voice", "<v Roger Bingham>We are in New York City", "We are in New York City");
    text("voice with class, closed", "<v.loud Mary>Run!</v>", "Run!");
    text("italic, bold, underline", "<i>soft</i> <b>loud</b> <u>low</u>", "soft loud low");
    text("class", "<c.yellow.bg_blue>sign</c>", "sign");
    text("ruby keeps its reading", "<ruby>\xE6\x9D\xB1<rt>higashi</rt></ruby>", QString::fromUtf8("\xE6\x9D\xB1higashi"));
    text("language", "<lang en-GB>colour</lang>", "colour");
    text("inline times", "Never <00:01.500>drink <01:00:02.000>liquid", "Never drink liquid");
    // The tag opens on one line and closes on the next, so both must go from the joined text.
    text("tag across joined lines", "<i>one\ntwo</i>", "one two");
    text("'<' without '>' kept", "3 < 4", "3 < 4");
    // The decoded "<i>" stays in the text. Decoding before the tags are dropped would turn it into
    // a tag and lose it.
    text("escapes", "Tom &amp; Jerry &lt;i&gt; &quot;x&quot; &apos;y&apos;", "Tom & Jerry <i> \"x\" 'y'");
    text("invisible characters", "a&nbsp;b&lrm;c&rlm;d", QString::fromUtf8("a\u00A0b\u200Ec\u200Fd"));
    text("numeric references", "caf&#233; caf&#xE9; caf&#XE9; &#x1F600;", QString::fromUtf8("café café café \U0001F600"));
    // NUL, a surrogate, a value past U+10FFFF and one too large for 32 bits: each gives one
    // replacement character.
    text("numeric references out of range", "&#0;&#xD800;&#x110000;&#99999999999;",
         QString(4, QChar::ReplacementCharacter));
    // A name that is not known, a missing semicolon, no digits and a wrong digit: none is decoded,
    // and nothing is dropped.
    text("unknown references left as written", "&hearts; &amp &#; &#xZ; AT&T", "&hearts; &amp &#; &#xZ; AT&T");
    // The length 8 is given because the bytes hold a NUL, at which the constructor would otherwise
    // stop.
    text("invalid UTF-8 and NUL", QByteArray("caf\xE9 a\0b", 8), QString::fromUtf8("caf\uFFFD a\uFFFDb"));
    // Trimming has to follow the removal of tags, as blanks stand on both sides of this one.
    text("blanks at the ends trimmed", "  <v Bob>  hello  ", "hello");

    // The expected line numbers below are those of the fixture, so adding or removing a line in it
    // shifts them.
    QFile fixture(QFINDTESTDATA("data/describe.vtt"));
    QVERIFY(fixture.open(QIODevice::ReadOnly));
    row("fixture: describe.vtt, every kind of block", fixture.readAll(), {
        "1500-4000 @12 A lighthouse on a cliff, at dusk.",
        "6250-9000 @15 Waves break on the rocks below; a gull circles the lamp.",
        QString::fromUtf8("12000-14750 @20 Élise, the keeper, climbs the spiral stairs."),
        "62003-65000 @23 She writes in the log: \"Storm & fog\".",
    });
}

// Each file is written to disk and loaded as the player loads it.
void TestWebVtt::read()
{
    QFETCH(QByteArray, file);
    QFETCH(QStringList, cues);
    QFETCH(QStringList, problems);

    QVERIFY(m_dir.isValid());
    const QString path = m_dir.filePath(QStringLiteral("script.vtt"));
    QFile out(path);
    QVERIFY(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(out.write(file), file.size());
    // Load opens the file by its path, so buffered bytes must be on disk first.
    out.close();
    // Holds for the rows with a bad signature too; they must still reach the WebVTT reader to get
    // its message.
    QCOMPARE(DetectScriptFormat(file, path), ScriptFormat::WebVtt);
    const TimedScript script = Load(path);
    QCOMPARE(Cues(script), cues);
    QCOMPARE(Problems(script), problems);
}

void TestWebVtt::hugeInput_data()
{
    // After the file come the number of cues and the length of a cue's text.
    AddHugeInputColumns();
    const QByteArray head = "WEBVTT\n\n00:01.000 --> 00:02.000\n";
    // An unclosed '<' is text, so all 8 million are kept. Searching the rest of the text for '>'
    // from each one would take about 3.2 * 10^13 steps.
    QTest::newRow("8 MB of '<'") << head + QByteArray(8'000'000, '<') << 1 << 8'000'000;
    QTest::newRow("8 MB of '&#'") << head + QByteArray("&#").repeated(4'000'000) << 1 << 8'000'000;
    // Without a semicolon the reference is left as written: 2 characters and 8,000,000 digits.
    QTest::newRow("8 MB of '&#' digits") << head + "&#" + QByteArray(8'000'000, '1') << 1 << 8'000'002;
    QTest::newRow("200000 cues")
        << "WEBVTT\n\n" + QByteArray("00:01.000 --> 00:02.000\nab\n\n").repeated(200'000) << 200'000 << 2;
}

void TestWebVtt::hugeInput()
{
    CompareHugeInput(ReadWebVtt);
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
    // The class after the dot is no part of the voice's name.
    QTest::newRow("a voice with a class") << QByteArray("<v.loud Bob>Hi</v>") << "Bob" << "";
    QTest::newRow("a language") << QByteArray("<lang fr-CA>Bonjour</lang>") << "" << "fr-CA";
    // The language is found inside the voice span; the later M and "it" change nothing.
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
    // Ends the test when there is no cue, so that cues[0] below is never read from an empty list.
    QCOMPARE(script.cues.size(), std::size_t(1));
    QCOMPARE(script.cues[0].agent, agent);
    QCOMPARE(script.cues[0].language, language);
}

QTEST_GUILESS_MAIN(TestWebVtt)
#include "tst_webvtt.moc"
