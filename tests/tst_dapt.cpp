/*
 * Checks the DAPT reader by turning small XML documents into cues and comparing them as text.
 * addRows builds the documents, and read passes each to ReadDapt and ReadDaptReleasing, writes the
 * cues with Dump and compares cues and reported problems with the row. initTestCase first lays out
 * the recordings that rows refer to, one of them outside the script's folder and reached by a
 * link. Two further tests cover input that must be refused: nested entities, and an embedded clip
 * over the size limit.
 */
#include "cue/dapt.h"
#include "cue/scriptcheck.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace std::chrono;

namespace {

// A DAPT document around a body (and a head), with the root's attributes.
QByteArray Document(const QByteArray &body, const QByteArray &head = {}, const QByteArray &root = {})
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<tt xmlns=\"http://www.w3.org/ns/ttml\" xmlns:ttp=\"http://www.w3.org/ns/ttml#parameter\"\n"
           "    xmlns:ttm=\"http://www.w3.org/ns/ttml#metadata\" xmlns:tta=\"http://www.w3.org/ns/ttml#audio\"\n"
           "    xmlns:daptm=\"http://www.w3.org/ns/ttml/profile/dapt#metadata\"\n"
           "    ttp:contentProfiles=\"http://www.w3.org/ns/ttml/profile/dapt1.0/content\" xml:lang=\"en\"\n"
           "    daptm:scriptRepresents=\"visual.nonText\" daptm:scriptType=\"preRecording\" "
        + root + ">\n<head>" + head + "</head>\n<body>\n" + body + "\n</body>\n</tt>\n";
}

QString Seconds(milliseconds time)
{
    return SecondsText(time);
}

// A cue on one line: "start-end text", then what a DAPT description adds.
QString Dump(const TimedCue &cue, const QString &folder)
{
    // A field is written only when it differs from its default, so a row that leaves it out also
    // checks that the reader left it alone. The order of the parts here is the order the rows must
    // use.
    QString dump = Seconds(cue.start) + u'-' + Seconds(cue.end) + u' ' + cue.text;
    if (!cue.language.isEmpty())
        dump += QStringLiteral(" lang=") + cue.language;
    if (!cue.agent.isEmpty())
        dump += QStringLiteral(" agent=") + cue.agent;
    if (!cue.spoken)
        dump += QStringLiteral(" unspoken");
    // Written as the enum's number: the rows show 1 for normal, 2 for fast and 3 for slow, so
    // reordering SpeakRate would change them.
    if (cue.rate != SpeakRate::Default)
        dump += QStringLiteral(" rate=") + QString::number(int(cue.rate));
    if (!cue.pitch.isEmpty())
        dump += QStringLiteral(" pitch=") + cue.pitch;
    if (!cue.programmeGain.empty()) {
        QStringList points;
        // Two points with the same time are a jump from one gain to the other.
        for (const GainPoint &point : cue.programmeGain)
            points << Seconds(point.at) + u':' + QString::number(point.gain);
        dump += QStringLiteral(" gain=") + points.join(u',');
    }
    if (cue.pan != 0)
        dump += QStringLiteral(" pan=") + QString::number(cue.pan);
    if (cue.clip.present()) {
        const CueClip &clip = cue.clip;
        // An empty path means the recording is embedded. For a file the temporary folder is
        // removed from the path, as its name differs in each run.
        dump += QStringLiteral(" clip=")
            + (clip.path.isEmpty() ? QStringLiteral("data:") + QString::fromLatin1(clip.data)
                                   : QStringLiteral("file:") + QString(clip.path).remove(folder + u'/'));
        if (!clip.type.isEmpty())
            dump += u'(' + clip.type + u')';
        if (clip.clipBegin > milliseconds(0) || clip.clipEnd)
            dump += u'[' + Seconds(clip.clipBegin) + u'-' + (clip.clipEnd ? Seconds(*clip.clipEnd) : QString()) + u']';
        if (clip.gain != 1)
            dump += u'x' + QString::number(clip.gain);
    }
    return dump;
}

} // namespace

// The DAPT reader against small documents written from the profile's rules:
// each row gives the cues as Dump writes them, and the problems as
// "line:part of the sentence".
class TestDapt : public QObject
{
    Q_OBJECT

private:
    // Both folders live as long as the test object and are deleted with their files. Scripts are
    // read as if they lay in m_dir, so only files below it may be played.
    QTemporaryDir m_dir;
    QTemporaryDir m_outside;

    void addRows();

private slots:
    void initTestCase();
    void read_data();
    void read();
    void entityBombRefusedQuickly();
    void largeEmbeddedClipRefused();
};

void TestDapt::initTestCase()
{
    // Qt Test calls this before the other slots, so the files exist when read runs. "RIFF" is
    // content enough, since the rows compare paths and embedded bytes but never play a file.
    QVERIFY(m_dir.isValid());
    QVERIFY(m_outside.isValid());
    for (const char *name : {"clip.wav", "sub/deep.wav"}) {
        QDir(m_dir.path()).mkpath(QStringLiteral("sub"));
        QFile file(m_dir.filePath(QString::fromLatin1(name)));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("RIFF");
    }
    QFile secret(m_outside.filePath(QStringLiteral("secret.wav")));
    QVERIFY(secret.open(QIODevice::WriteOnly));
    secret.write("RIFF");
    secret.close();
    // The link's own path is inside the script's folder; only resolving it shows the target
    // outside.
    QVERIFY(QFile::link(secret.fileName(), m_dir.filePath(QStringLiteral("link.wav"))));
}

void TestDapt::read_data()
{
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<QStringList>("cues");
    QTest::addColumn<QStringList>("problems");
    addRows();
}

void TestDapt::addRows()
{
    // problems defaults to empty, and read compares the number of problems, so a row without a
    // list demands that nothing is reported.
    const auto row = [](const char *name, const QByteArray &document, const QStringList &cues,
                        const QStringList &problems = {}) { QTest::newRow(name) << document << cues << problems; };
    const auto div = [](const QByteArray &attributes, const QByteArray &content) {
        return "<div xml:id=\"d\" " + attributes + ">" + content + "</div>";
    };

    // Timing: every form of time the profile allows, and how children count from their parents.
    row("clock times", Document(div("begin=\"00:00:01.5\" end=\"00:01:03\"", "<p>A door opens.</p>")),
        {"1.500-63.000 A door opens. lang=en"});
    // 1 * 3600 + 2 * 60 + 3.004 = 3723.004 seconds, and 100 hours are 360000: hours may have more
    // than two digits.
    row("clock time past an hour", Document(div("begin=\"01:02:03.004\" end=\"100:00:00\"", "<p>Night.</p>")),
        {"3723.004-360000.000 Night. lang=en"});
    row("offsets in h, m, s, ms", Document(div("begin=\"0.5m\" end=\"0.01h\"", "<p>One.</p>")
                                           + div("begin=\"40s\" end=\"41500ms\"", "<p>Two.</p>")),
        {"30.000-36.000 One. lang=en", "40.000-41.500 Two. lang=en"});
    row("frames at the frame rate", Document(div("begin=\"50f\" end=\"75f\"", "<p>Hi.</p>"), {}, "ttp:frameRate=\"25\""),
        {"2.000-3.000 Hi. lang=en"});
    // 30 * 1000 / 1001 is about 29.97 frames a second, so frame 30 falls at 1.001 s.
    row("frames at a rate with a multiplier",
        Document(div("begin=\"30f\" end=\"60f\"", "<p>Hi.</p>"), {},
                 "ttp:frameRate=\"30\" ttp:frameRateMultiplier=\"1000 1001\""),
        {"1.001-2.002 Hi. lang=en"});
    row("ticks at the tick rate", Document(div("begin=\"15000t\" end=\"2.5s\"", "<p>Hi.</p>"), {}, "ttp:tickRate=\"10000\""),
        {"1.500-2.500 Hi. lang=en"});
    // 30 frames a second are assumed, and although both times use frames the problem is reported
    // once.
    row("frames without a frame rate", Document(div("begin=\"30f\" end=\"60f\"", "<p>Hi.</p>")),
        {"1.000-2.000 Hi. lang=en"}, {"9:needs ttp:frameRate"});
    // The start is 10 + 1 + 0.5 s. The paragraph has no end, so it takes the description's, 10 + 3
    // s.
    row("children relative to their parents",
        Document("<div begin=\"10s\">" + div("begin=\"1s\" end=\"3s\"", "<p begin=\"0.5s\">Text.</p>") + "</div>"),
        {"11.500-13.000 Text. lang=en"});
    row("body offsets everything", "<tt xmlns=\"http://www.w3.org/ns/ttml\" xml:lang=\"en\"><body begin=\"1m\">"
                                   "<div xml:id=\"a\" begin=\"1s\" end=\"2s\"><p>Late.</p></div></body></tt>",
        {"61.000-62.000 Late. lang=en"});
    // For B the end gives 6 s and the duration 5 + 4 = 9 s; the earlier one holds.
    row("dur, and the earlier of end and dur", Document(div("begin=\"1s\" dur=\"2s\"", "<p>A.</p>")
                                                      + div("begin=\"5s\" end=\"6s\" dur=\"4s\"", "<p>B.</p>")),
        {"1.000-3.000 A. lang=en", "5.000-6.000 B. lang=en"});
    // Counted from the description's start the span would end at 6 s; it is held to the parent's 2
    // s.
    row("an end no further than the parent's",
        Document(div("begin=\"1s\" end=\"2s\"", "<p><span end=\"5s\">Cut.</span></p>")), {"1.000-2.000 Cut. lang=en"});
    // A gets B's start as its end. B has nothing after it and ends where it starts.
    row("no end: until the next description", Document(div("begin=\"1s\"", "<p>A.</p>") + div("begin=\"4s\"", "<p>B.</p>")),
        {"1.000-4.000 A. lang=en", "4.000-4.000 B. lang=en"});
    row("descriptions in order of their times", Document(div("begin=\"9s\" end=\"10s\"", "<p>Late.</p>")
                                                       + div("begin=\"1s\" end=\"2s\"", "<p>Early.</p>")),
        {"1.000-2.000 Early. lang=en", "9.000-10.000 Late. lang=en"});
    // A refused begin counts as not given, so the cue starts at 0 while its end stays valid.
    row("clock time with frames", Document(div("begin=\"00:00:01:12\" end=\"3s\"", "<p>Hi.</p>")),
        {"0.000-3.000 Hi. lang=en"}, {"9:clock time with frames is not allowed"});
    row("a time that cannot be read", Document(div("begin=\"soon\" end=\"3s\"", "<p>Hi.</p>")),
        {"0.000-3.000 Hi. lang=en"}, {"9:The time begin=\"soon\" cannot be read"});
    // The inner times count from the outer div's 1 s even though that div's own paragraph is
    // dropped.
    row("a div of divs is no description",
        Document("<div begin=\"1s\" end=\"9s\"><p>Lost.</p>" + div("begin=\"1s\" end=\"2s\"", "<p>Kept.</p>") + "</div>"),
        {"2.000-3.000 Kept. lang=en"}, {"9:is not a description"});
    // The line break in the span, the br element and the gap between paragraphs each come out as a
    // single space.
    row("text of paragraphs and spans, white space collapsed",
        Document(div("begin=\"1s\" end=\"2s\"", "<p>A <span>tall\n   man</span><br/>waits.</p><p>He sits.</p>")),
        {"1.000-2.000 A tall man waits. He sits. lang=en"});
    row("an empty description keeps a place", Document(div("begin=\"1s\" end=\"2s\"", "<p/>")), {});

    // What is inherited.
    row("xml:lang from the root, a div and a paragraph",
        Document(div("begin=\"1s\" end=\"2s\" xml:lang=\"fr\"", "<p>Une porte.</p>")
                 + div("begin=\"3s\" end=\"4s\"", "<p xml:lang=\"de-CH\">Eine Tür.</p>")
                 + div("begin=\"5s\" end=\"6s\"", "<p xml:lang=\"und\">?</p>")),
        {"1.000-2.000 Une porte. lang=fr", "3.000-4.000 Eine Tür. lang=de-CH", "5.000-6.000 ?"});
    // Only the first paragraph's language is kept; the French paragraph is left out, with one
    // problem to say so.
    row("original and translation: the first language spoken",
        Document(div("begin=\"1s\" end=\"2s\"", "<p xml:lang=\"pt-BR\">Você vai ter.</p><p xml:lang=\"fr\">Bah.</p>")),
        {"1.000-2.000 Você vai ter. lang=pt-BR"}, {"9:more than one language"});
    // The cue carries the name from the head, not the id. With two ids in the attribute one name
    // is used, that of c2.
    row("a character by name",
        Document(div("begin=\"1s\" end=\"2s\" ttm:agent=\"c1\"", "<p>Hello.</p>")
                     + div("begin=\"3s\" end=\"4s\"", "<p ttm:agent=\"c2 c1\">Bye.</p>"),
                 "<metadata><ttm:agent type=\"person\" xml:id=\"c2\"><ttm:name type=\"full\">Ann Actor</ttm:name>"
                 "</ttm:agent><ttm:agent type=\"character\" xml:id=\"c1\"><ttm:name type=\"alias\">NARRATOR</ttm:name>"
                 "</ttm:agent></metadata>"),
        {"1.000-2.000 Hello. lang=en agent=NARRATOR", "3.000-4.000 Bye. lang=en agent=Ann Actor"});
    row("a character not in the head", Document(div("begin=\"1s\" end=\"2s\" ttm:agent=\"x\"", "<p>Hi.</p>")),
        {"1.000-2.000 Hi. lang=en"}, {"9:names no <ttm:agent>"});
    // The outer div's "fast" reaches Quick, is replaced by "slow" further in, and gives way to
    // "none", which marks the cue unspoken and shows no rate.
    row("speak: none, fast, slow, normal, inherited",
        Document("<div tta:speak=\"fast\">" + div("begin=\"1s\" end=\"2s\"", "<p>Quick.</p>")
                 + div("begin=\"3s\" end=\"4s\"", "<p tta:speak=\"none\">Shown only.</p>")
                 + div("begin=\"5s\" end=\"6s\"", "<p tta:speak=\"slow\">Slow.</p>") + "</div>"
                 + div("begin=\"7s\" end=\"8s\" tta:speak=\"normal\"", "<p>Normal.</p>")),
        {"1.000-2.000 Quick. lang=en rate=2", "3.000-4.000 Shown only. lang=en unspoken",
         "5.000-6.000 Slow. lang=en rate=3", "7.000-8.000 Normal. lang=en rate=1"});
    row("speak none in part", Document(div("begin=\"1s\" end=\"2s\"", "<p>Said <span tta:speak=\"none\">not</span></p>")),
        {"1.000-2.000 Said not lang=en"}, {"9:Part of a description"});
    row("pitch", Document(div("begin=\"1s\" end=\"2s\" tta:pitch=\"+10%\"", "<p>Up.</p>")
                          + div("begin=\"3s\" end=\"4s\"", "<p tta:pitch=\"-2st\">Down.</p>")
                          + div("begin=\"5s\" end=\"6s\"", "<p tta:pitch=\"high\">Odd.</p>")),
        {"1.000-2.000 Up. lang=en pitch=+10%", "3.000-4.000 Down. lang=en pitch=-2st", "5.000-6.000 Odd. lang=en"},
        {"9:tta:pitch=\"high\""});

    // Mixing instructions.
    row("a fixed gain on the description", Document(div("begin=\"1s\" end=\"3s\" tta:gain=\"0.5\"", "<p>Hi.</p>")),
        {"1.000-3.000 Hi. lang=en gain=1.000:0.5,3.000:0.5"});
    // Points use document time, like the cues. The first ramp runs from 25 to 25.3 s and freezes
    // at 0.39 until the second starts at 27.7 s. The gain covers the description's whole time,
    // while the cue has only the span's, 25.3 to 27.7 s.
    row("a ramp down and back, frozen between",
        Document(div("begin=\"25s\" end=\"28s\"",
                     "<p><animate begin=\"0.0s\" end=\"0.3s\" tta:gain=\"1;0.39\" fill=\"freeze\"/>"
                     "<animate begin=\"2.7s\" end=\"3s\" tta:gain=\"0.39;1\"/>"
                     "<span begin=\"0.3s\" end=\"2.7s\">The sails billow.</span></p>")),
        {"25.300-27.700 The sails billow. lang=en gain=25.000:1,25.300:0.39,27.700:0.39,28.000:1"});
    // Without fill="freeze" the gain returns to 1 when the ramp ends, hence two points at 2 s:
    // 0.5, then 1.
    row("a ramp not frozen falls back",
        Document(div("begin=\"1s\" end=\"3s\"", "<animate begin=\"0s\" end=\"1s\" tta:gain=\"1;0.5\"/><p>Hi.</p>")),
        {"1.000-3.000 Hi. lang=en gain=1.000:1,2.000:0.5,2.000:1,3.000:1"});
    // Key times are shares of the ramp's 4 s, so 0.25 falls at 1 s.
    row("a ramp of three values with key times",
        Document(div("begin=\"0s\" end=\"4s\"",
                     "<animate begin=\"0s\" end=\"4s\" tta:gain=\"1;0.2;0.6\" keyTimes=\"0;0.25;1\" fill=\"freeze\"/>"
                     "<p>Hi.</p>")),
        {"0.000-4.000 Hi. lang=en gain=0.000:1,1.000:0.2,4.000:0.6"});
    // A set jumps instead of sliding: at 2 s the gain goes from 1 to 0.25, and with no end given
    // it holds to the end of the description.
    row("a discrete set", Document(div("begin=\"1s\" end=\"3s\"", "<set begin=\"1s\" tta:gain=\"0.25\"/><p>Hi.</p>")),
        {"1.000-3.000 Hi. lang=en gain=1.000:1,2.000:1,2.000:0.25,3.000:0.25"});
    row("a gain from a style",
        Document(div("begin=\"1s\" end=\"2s\" style=\"low\"", "<p>Hi.</p>"),
                 "<styling><style xml:id=\"low\" tta:gain=\"0.3\"/></styling>"),
        {"1.000-2.000 Hi. lang=en gain=1.000:0.3,2.000:0.3"});
    // 0.5 * 0.5 = 0.25 while the paragraph is active, from 1 to 3 s, and 0.5 on either side of it.
    row("gains of a description and its paragraph multiply",
        Document(div("begin=\"0s\" end=\"4s\" tta:gain=\"0.5\"", "<p begin=\"1s\" end=\"3s\" tta:gain=\"0.5\">Hi.</p>")),
        {"1.000-3.000 Hi. lang=en gain=0.000:0.5,1.000:0.5,1.000:0.25,3.000:0.25,3.000:0.5,4.000:0.5"});
    row("pan", Document(div("begin=\"1s\" end=\"2s\"", "<p tta:pan=\"-0.5\">Left.</p>")),
        {"1.000-2.000 Left. lang=en pan=-0.5"});
    row("an animated pan", Document(div("begin=\"1s\" end=\"2s\"", "<animate end=\"1s\" tta:pan=\"-1;1\"/><p>Hi.</p>")),
        {"1.000-2.000 Hi. lang=en"}, {"9:An animated tta:pan is not followed"});
    row("a gain out of range", Document(div("begin=\"1s\" end=\"2s\" tta:gain=\"-1\"", "<p>Hi.</p>")),
        {"1.000-2.000 Hi. lang=en"}, {"9:tta:gain=\"-1\""});
    row("a spline", Document(div("begin=\"1s\" end=\"2s\"", "<animate end=\"1s\" calcMode=\"spline\" tta:gain=\"1;0\"/>"
                                                           "<p>Hi.</p>")),
        {"1.000-2.000 Hi. lang=en gain=1.000:1,2.000:0"}, {"9:calcMode=\"spline\""});

    // Recorded narration.
    row("a clip beside the document",
        Document(div("begin=\"1s\" end=\"4s\"", "<p><audio src=\"clip.wav\" type=\"audio/wave\" clipBegin=\"5s\" "
                                                "clipEnd=\"00:00:08\" tta:gain=\"0.8\" tta:pan=\"0.25\"/>A woman.</p>")),
        {"1.000-4.000 A woman. lang=en pan=0.25 clip=file:clip.wav(audio/wave)[5.000-8.000]x0.8"});
    // The cue takes the recording's own times: it starts at 1 + 0.5 s and ends at 1 + 2 s, not
    // with the paragraph at 4 s.
    row("a clip timed within its paragraph",
        Document(div("begin=\"1s\" end=\"4s\"", "<p>A woman.<audio begin=\"0.5s\" end=\"2s\" src=\"sub/deep.wav\"/></p>")),
        {"1.500-3.000 A woman. lang=en clip=file:sub/deep.wav"});
    // Sources are tried in order, and the missing one is still reported. "%2F" must be decoded to
    // a slash before the file is looked up.
    row("the first source that exists",
        Document(div("begin=\"1s\" end=\"2s\"", "<p><audio><source src=\"gone.wav\" type=\"audio/wave\"/>"
                                                "<source src=\"sub%2Fdeep.wav\" type=\"audio/aac\"/></audio>Hi.</p>")),
        {"1.000-2.000 Hi. lang=en clip=file:sub/deep.wav(audio/aac)"}, {"9:\"gone.wav\" is not played: there is no such file"});
    // White space within base64 is skipped; UklGRg== is "RIFF".
    row("data inline", Document(div("begin=\"1s\" end=\"2s\"", "<p><audio><source><data type=\"audio/wave\">\n"
                                                               "  UklG\n  Rg==\n</data></source></audio>Hi.</p>")),
        {"1.000-2.000 Hi. lang=en clip=data:RIFF(audio/wave)"});
    row("data in chunks", Document(div("begin=\"1s\" end=\"2s\"", "<p><audio><source><data type=\"audio/wave\">"
                                                                  "<chunk>UklG</chunk><chunk>Rg==</chunk></data>"
                                                                  "</source></audio>Hi.</p>")),
        {"1.000-2.000 Hi. lang=en clip=data:RIFF(audio/wave)"});
    // Long embedded data, the bulk of a long document, is read apart from
    // the XML; it must come out as any other, and leave lines and markup be.
    // Long enough to span whole pages, which a document handed over gives back.
    const QByteArray payload = "RIFF" + QByteArray(12000, 'x');
    const QString payloadCue = QStringLiteral("1.000-2.000 Hi. lang=en clip=data:") + QString::fromLatin1(payload);
    const QByteArray base64 = payload.toBase64();
    QByteArray lines;
    // Lines of 76 characters: the 12004 bytes make 16008 characters, so 211 lines, the last one
    // short.
    for (qsizetype at = 0; at < base64.size(); at += 76)
        lines += "\n  " + base64.mid(at, 76);
    const auto audio = [](const QByteArray &data) { return "<p><audio><source>" + data + "</source></audio>Hi.</p>"; };
    row("long data", Document(div("begin=\"1s\" end=\"2s\"", audio("<data>" + base64 + "</data>"))), {payloadCue});
    row("long data in lines, a line counted after it",
        Document(div("begin=\"1s\" end=\"2s\"", audio("<data>" + lines + "\n</data>")) + "\n"
                 + div("begin=\"3s\" end=\"4s\"", "<p tta:pan=\"7\">Hi.</p>")),
        {payloadCue, "3.000-4.000 Hi. lang=en"},
        // The document's 9 lines, the text's, its end tag's and the div's own.
        {QString::number(11 + (base64.size() + 75) / 76) + QStringLiteral(":tta:pan=\"7\"")});
    row("long data with a space inside",
        Document(div("begin=\"1s\" end=\"2s\"", audio("<data>" + base64.left(100) + " " + base64.mid(100) + "</data>"))),
        {payloadCue});
    // One wrong character spoils the whole recording: the data is refused, and then the audio is
    // left without one, which is the second problem.
    row("long data that is not base64",
        Document(div("begin=\"1s\" end=\"2s\"", audio("<data>" + base64.left(100) + "*" + base64.mid(100) + "</data>"))),
        {"1.000-2.000 Hi. lang=en"}, {"9:not base64", "9:names no recording"});
    // Data inside a comment must not be found: the sole problem is that the audio names no
    // recording.
    row("long data in a comment",
        Document(div("begin=\"1s\" end=\"2s\"", audio("<!--<data>" + base64 + "</data>-->"))),
        {"1.000-2.000 Hi. lang=en"}, {"9:names no recording"});
    // "#a1" refers to an xml:id in the head's resources, and the type comes from the audio element
    // there.
    row("audio in the head's resources",
        Document(div("begin=\"1s\" end=\"2s\"", "<p><audio src=\"#a1\"/>Hi.</p>"),
                 "<resources><audio xml:id=\"a1\" type=\"audio/wave\"><source><data>UklGRg==</data></source></audio>"
                 "</resources>"),
        {"1.000-2.000 Hi. lang=en clip=data:RIFF(audio/wave)"});
    row("data in the head's resources",
        Document(div("begin=\"1s\" end=\"2s\"", "<p><audio><source src=\"#d1\"/></audio>Hi.</p>"),
                 "<resources><data xml:id=\"d1\" type=\"audio/mpeg\">UklGRg==</data></resources>"),
        {"1.000-2.000 Hi. lang=en clip=data:RIFF(audio/mpeg)"});
    // A cue without text is kept because it has a recording; the empty text leaves two spaces in
    // the dump.
    row("a clip without text", Document(div("begin=\"1s\" end=\"2s\"", "<p><audio src=\"clip.wav\"/></p>")),
        {"1.000-2.000  lang=en clip=file:clip.wav"});
    // Both cues fall back to their text, but one missing file makes one problem.
    row("a missing clip, reported once: the text is spoken",
        Document(div("begin=\"1s\" end=\"2s\"", "<p><audio src=\"gone.wav\"/>A.</p>")
                 + div("begin=\"3s\" end=\"4s\"", "<p><audio src=\"gone.wav\"/>B.</p>")),
        {"1.000-2.000 A. lang=en", "3.000-4.000 B. lang=en"}, {"9:\"gone.wav\" is not played: there is no such file"});
    row("a reference to nothing", Document(div("begin=\"1s\" end=\"2s\"", "<p><audio src=\"#nothing\"/>A.</p>")),
        {"1.000-2.000 A. lang=en"}, {"9:src=\"#nothing\" names no embedded recording"});
    row("data not base64", Document(div("begin=\"1s\" end=\"2s\"", "<p><audio><source><data>*!*</data></source>"
                                                                   "</audio>A.</p>")),
        {"1.000-2.000 A. lang=en"}, {"9:not base64", "9:names no recording"});

    // Hostile documents get a problem and nothing more.
    row("a URL", Document(div("begin=\"1s\" end=\"2s\"", "<p><audio src=\"https://example.com/a.wav\"/>A.</p>")),
        {"1.000-2.000 A. lang=en"}, {"9:never a URL"});
    row("a file URL", Document(div("begin=\"1s\" end=\"2s\"", "<p><audio src=\"file:///etc/passwd\"/>A.</p>")),
        {"1.000-2.000 A. lang=en"}, {"9:never a URL"});
    row("an absolute path", Document(div("begin=\"1s\" end=\"2s\"", "<p><audio src=\"/etc/passwd\"/>A.</p>")),
        {"1.000-2.000 A. lang=en"}, {"9:never an absolute path"});
    // The path goes into sub, back, and one level above the script's folder. The problem expected
    // is about the folder and not about a missing file.
    row("a way out of the folder",
        Document(div("begin=\"1s\" end=\"2s\"", "<p><audio src=\"sub/../../secret.wav\"/>A.</p>")),
        {"1.000-2.000 A. lang=en"}, {"9:outside the document's folder"});
    // "%2E%2E" is "..", so the folder check must see the decoded path.
    row("a way out, percent-encoded",
        Document(div("begin=\"1s\" end=\"2s\"", "<p><audio src=\"%2E%2E/secret.wav\"/>A.</p>")),
        {"1.000-2.000 A. lang=en"}, {"9:outside the document's folder"});
    row("a link out of the folder", Document(div("begin=\"1s\" end=\"2s\"", "<p><audio src=\"link.wav\"/>A.</p>")),
        {"1.000-2.000 A. lang=en"}, {"9:a link to a file outside"});
    row("an external entity",
        "<?xml version=\"1.0\"?>\n<!DOCTYPE tt [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>\n"
        "<tt xmlns=\"http://www.w3.org/ns/ttml\"><body><div begin=\"1s\"><p>&x;</p></div></body></tt>",
        {}, {"2:declares entities"});
    row("a document type without entities", "<?xml version=\"1.0\"?>\n<!DOCTYPE tt>\n<tt xmlns=\"http://www.w3.org/ns/ttml\">"
                                            "<body><div begin=\"1s\" end=\"2s\"><p>Fine.</p></div></body></tt>",
        {"1.000-2.000 Fine."});
    row("not TTML", "<?xml version=\"1.0\"?>\n<html><body/></html>", {}, {"2:not a TTML document"});
    row("broken XML keeps what came before",
        Document(div("begin=\"1s\" end=\"2s\"", "<p>Kept.</p>") + "\n<div begin=\"3s\"><p>Broken</div>"),
        {"1.000-2.000 Kept. lang=en"}, {"10:The XML cannot be read past here"});
    row("animations by reference", Document(div("begin=\"1s\" end=\"2s\" animate=\"a1\"", "<p>Hi.</p>")),
        {"1.000-2.000 Hi. lang=en"}, {"9:animate attribute"});
}

void TestDapt::read()
{
    QFETCH(QByteArray, document);
    QFETCH(QStringList, cues);
    QFETCH(QStringList, problems);

    // script.ttml is never created: the document comes from memory, and the path is there for the
    // folder that clips are looked up in.
    const TimedScript script = ReadDapt(document, m_dir.filePath(QStringLiteral("script.ttml")));
    QStringList read;
    for (const TimedCue &cue : script.cues)
        read << Dump(cue, m_dir.path());
    QCOMPARE(read, cues);
    // The same from a document handed over, as the player loads one.
    QByteArray handedOver(document.constData(), document.size());
    // ReadDaptReleasing may use up its buffer, which is why handedOver is a deep copy and not a
    // second reference to document's bytes. Its cues must be the same; of its problems only the
    // number is compared.
    const TimedScript released = ReadDaptReleasing(handedOver, m_dir.filePath(QStringLiteral("script.ttml")));
    QStringList readReleased;
    for (const TimedCue &cue : released.cues)
        readReleased << Dump(cue, m_dir.path());
    QCOMPARE(readReleased, cues);
    QCOMPARE(released.problems.size(), script.problems.size());
    QStringList found;
    for (const ScriptProblem &problem : script.problems)
        found << QString::number(problem.line) + u':' + problem.message;
    // Checked before the loop, which indexes found by the row's positions; on failure the message
    // lists what was found.
    QVERIFY2(found.size() == problems.size(), qPrintable(found.join(u'|')));
    for (qsizetype i = 0; i < problems.size(); ++i) {
        // Only the first colon separates, so the expected part of a message may contain colons
        // itself.
        const QString line = problems[i].section(u':', 0, 0);
        const QString part = problems[i].section(u':', 1);
        if (!found[i].startsWith(line + u':') || !found[i].contains(part))
            QFAIL(qPrintable(QStringLiteral("expected %1, got %2").arg(problems[i], found[i])));
    }
}

// Ten levels of ten entities would make a billion characters.
void TestDapt::entityBombRefusedQuickly()
{
    QByteArray dtd = "<!DOCTYPE tt [\n<!ENTITY a0 \"lol\">\n";
    // Each entity names the one before it ten times, so a9 would unfold to 10^9 copies of "lol".
    for (int i = 1; i < 10; ++i) {
        dtd += "<!ENTITY a" + QByteArray::number(i) + " \"";
        for (int j = 0; j < 10; ++j)
            dtd += "&a" + QByteArray::number(i - 1) + ';';
        dtd += "\">\n";
    }
    dtd += "]>\n";
    const QByteArray document = "<?xml version=\"1.0\"?>\n" + dtd
        + "<tt xmlns=\"http://www.w3.org/ns/ttml\"><body><div begin=\"1s\"><p>&a9;</p></div></body></tt>";
    QElapsedTimer timer;
    timer.start();
    const TimedScript script = ReadDapt(document, m_dir.filePath(QStringLiteral("bomb.ttml")));
    // Unfolding a9 would take far longer than this second, so the refusal has to come before it.
    QVERIFY2(timer.elapsed() < 1000, qPrintable(QString::number(timer.elapsed())));
    QVERIFY(script.cues.empty());
    QCOMPARE(script.problems.size(), std::size_t(1));
    QVERIFY(script.problems[0].message.contains(QStringLiteral("declares entities")));
}

void TestDapt::largeEmbeddedClipRefused()
{
    // Three bytes over the limit add exactly one base64 group of four characters, so the data is
    // barely too long.
    const QByteArray data = QByteArray(DaptEmbeddedClipLimit + 3, 'x').toBase64();
    const QByteArray document = Document("<div xml:id=\"d\" begin=\"1s\" end=\"2s\"><p><audio><source><data>" + data
                                         + "</data></source></audio>Spoken instead.</p></div>");
    const TimedScript script = ReadDapt(document, m_dir.filePath(QStringLiteral("big.ttml")));
    QCOMPARE(script.cues.size(), std::size_t(1));
    // Refusing the clip must not lose the cue: the text is spoken in its place.
    QVERIFY(!script.cues[0].clip.present());
    QCOMPARE(script.cues[0].text, QStringLiteral("Spoken instead."));
    QCOMPARE(script.problems.size(), std::size_t(2));
    QVERIFY(script.problems[0].message.contains(QStringLiteral("larger than 16 MB")));
}

QTEST_GUILESS_MAIN(TestDapt)
#include "tst_dapt.moc"
