/*
 * Runs the built cuevox program with --convert from each of four script formats to each of the
 * four, then reads input and output back in this process and compares the cues. Held() writes a
 * cue as one line with just the fields a format can carry, so two scripts are compared at the
 * level of the poorer format. The messages on standard error must name what is lost, and the exit
 * status goes with them: 0 for nothing to tell, 1 for losses or problems, 2 for a failure. The
 * tests share one temporary folder, where initTestCase() puts the clip that the DAPT sample names.
 */
#include "cue/dapt.h"
#include "cue/scriptcheck.h"
#include "cue/scriptformat.h"
#include "cue/scriptloader.h"

#include "trackedfilm.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>

using namespace std::chrono;

namespace {

struct Run
{
    // Stays at -1 when the program hung, crashed or did not start, which matches none of the
    // expected statuses.
    int status = -1;
    QString err;
};

// Runs one conversion without a desktop and keeps what the tests look at: the exit status and
// standard error. Standard output is not read.
Run Convert(const QString &input, const QString &output)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove("DISPLAY");
    environment.remove("WAYLAND_DISPLAY");
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(CUEVOX_EXECUTABLE), {QStringLiteral("--convert"), input, output});
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit)
        return {};
    return {process.exitCode(), QString::fromUtf8(process.readAllStandardError())};
}

// Gives an empty array when the file cannot be opened, so a missing output shows up as a failed
// comparison in the caller.
QByteArray ReadAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// True only if the file opened and took all the bytes. The file is closed on return, so the
// program started next finds it complete.
bool Write(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Reads a script in whatever format its text and name tell. Inputs and outputs go through this
// same path, so a difference between them comes from the conversion.
TimedScript Read(const QString &path)
{
    const QByteArray text = ReadAll(path);
    return ReadTimedScript(text, DetectScriptFormat(text, path), path);
}

// What of a cue the format holds, on one line.
QString Held(const TimedCue &cue, ScriptFormat format)
{
    // Each format adds to what the one before it holds, so the function returns as soon as the
    // asked format has nothing more. The order has to agree with rank() in roundTrip(), which
    // picks the format to compare in.
    if (format == ScriptFormat::Lines)
        return SecondsText(cue.start) + u' ' + cue.text;
    QString held = SecondsText(cue.start) + u'-' + SecondsText(cue.end) + u' ' + cue.text;
    if (format == ScriptFormat::Srt)
        return held;
    held += u'|' + cue.language + u'|' + cue.agent;
    if (format == ScriptFormat::WebVtt)
        return held;
    // Values stand next to each other without separators here; the line is only compared with
    // another made the same way and never taken apart.
    held += u'|' + QString::number(cue.spoken) + QString::number(int(cue.rate))
        + cue.pitch + u'|' + QString::number(cue.pan);
    // The gain points are written one after another in their order, so a point lost, added or
    // moved changes the line.
    for (const GainPoint &point : cue.programmeGain)
        held += u' ' + SecondsText(point.at) + u':' + QString::number(point.gain);
    // The clip's bytes are written as Base64 to keep the line readable when a comparison fails. A
    // clip without an end leaves that place empty, which differs from an end at 0.
    if (cue.clip.present())
        held += QStringLiteral("|clip %1 %2 %3 %4-%5 x%6")
                    .arg(cue.clip.path, QString::fromLatin1(cue.clip.data.toBase64()), cue.clip.type,
                         SecondsText(cue.clip.clipBegin),
                         cue.clip.clipEnd ? SecondsText(*cue.clip.clipEnd) : QString())
                    .arg(cue.clip.gain);
    return held;
}

// One string for each cue, so a failed comparison of two lists points at the first cue that
// differs.
QStringList HeldCues(const std::vector<TimedCue> &cues, ScriptFormat format)
{
    QStringList held;
    for (const TimedCue &cue : cues)
        held << Held(cue, format);
    return held;
}

// The scripts converted: one of each format, each with what its format can
// hold.
const char Lines[] = "[00:00.01]One.\n[00:01.05]Two & <three>.\n";
// The second cue leaves out the hours and has two lines of text: 01:05.250 is 65.25 s. The &amp;
// has to be read as a plain & and escaped again wherever the output format asks for it.
const char WebVtt[] = "WEBVTT\n\n00:00:01.500 --> 00:00:03.000\nHello &amp; bye.\n\n"
                      "01:05.250 --> 01:07.000\nTwo\nlines.\n";
// The same times as the WebVTT sample, but with a decimal comma, a bare & and a tag in the text.
const char Srt[] = "1\n00:00:01,500 --> 00:00:03,000\nHello & bye.\n\n2\n00:01:05,250 --> 00:01:07,000\n<i>Two</i>\n"
                   "lines.\n";
// Three descriptions that together use what only DAPT can hold. At 25 frames a second 625f is 25
// s, and the inner times count from there: the programme's gain falls from 25.0 to 25.3 s, the
// clip plays from 25.3 to 27.7 s and the gain is back at 28.0 s. The second description has its
// own language, rate and pitch; the third is not to be spoken and carries its clip inside the
// document.
const char Dapt[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<tt xmlns=\"http://www.w3.org/ns/ttml\" xmlns:ttp=\"http://www.w3.org/ns/ttml#parameter\"\n"
    "    xmlns:ttm=\"http://www.w3.org/ns/ttml#metadata\" xmlns:tta=\"http://www.w3.org/ns/ttml#audio\"\n"
    "    xmlns:daptm=\"http://www.w3.org/ns/ttml/profile/dapt#metadata\"\n"
    "    ttp:contentProfiles=\"http://www.w3.org/ns/ttml/profile/dapt1.0/content\" xml:lang=\"en\"\n"
    "    daptm:scriptRepresents=\"visual.nonText\" daptm:scriptType=\"asRecorded\" ttp:frameRate=\"25\">\n"
    "  <head><metadata><ttm:agent type=\"character\" xml:id=\"n\"><ttm:name type=\"alias\">NARRATOR</ttm:name>"
    "</ttm:agent></metadata></head>\n"
    "  <body>\n"
    "    <div xml:id=\"d1\" begin=\"625f\" end=\"00:00:28\" ttm:agent=\"n\">\n"
    "      <p><animate begin=\"0s\" end=\"0.3s\" tta:gain=\"1;0.39\" fill=\"freeze\"/>\n"
    "        <animate begin=\"2.7s\" end=\"3s\" tta:gain=\"0.39;1\"/>\n"
    "        <span begin=\"0.3s\" end=\"2.7s\"><audio src=\"clip.wav\" type=\"audio/wave\" clipBegin=\"1s\" "
    "tta:gain=\"0.9\" tta:pan=\"-0.5\"/>The sails &amp; the wind.</span></p>\n"
    "    </div>\n"
    "    <div xml:id=\"d2\" begin=\"30s\" end=\"32.5s\" xml:lang=\"fr\"><p tta:speak=\"slow\" tta:pitch=\"-2st\">"
    "Une porte.</p></div>\n"
    "    <div xml:id=\"d3\" begin=\"40s\" end=\"41s\" tta:gain=\"0.5\"><p tta:speak=\"none\"><audio><source>"
    "<data type=\"audio/wave\">UklGRg==</data></source></audio>Shown.</p></div>\n"
    "  </body>\n"
    "</tt>\n";

// The program's own words for what is lost, in the form that follows "cannot hold".
// roundTrip_data() picks them by index, so a new entry belongs at the end, or the indices there
// must change too.
const QStringList DaptOnly{"the language of a cue", "the character who speaks",
                           "that a cue is not to be spoken (it will be)", "the speaking rate and pitch",
                           "the programme's gain (the player ducks as usual)", "the narration's pan",
                           "the recorded narration (the text is spoken instead)"};

} // namespace

// cuevox --convert between every pair of formats: what is written, what is
// said to be lost, and that what is written reads back as the input read,
// less what was lost.
class TestConvertCommand : public QObject
{
    Q_OBJECT

private:
    // Shared by all the tests. Files such as in.srt are written by more than one of them, so a
    // test writes the input it needs and does not count on what another left.
    QTemporaryDir m_dir;

private slots:
    // The DAPT sample refers to clip.wav beside it. Four bytes will do, as the tests compare the
    // clip's bytes and never play them.
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QVERIFY(Write(m_dir.filePath("clip.wav"), "RIFF"));
    }

    void roundTrip_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::addColumn<QStringList>("losses");

        // What each target loses whatever the input, before the exceptions below. Only the line
        // format has no end times.
        const std::pair<const char *, QStringList> targets[] = {
            {"txt", QStringList{"end times"}},
            {"vtt", {}},
            {"srt", {}},
            {"ttml", {}},
        };
        // Four inputs by four outputs make 16 rows, including each format to itself, which must
        // lose nothing.
        for (const char *from : {"txt", "vtt", "srt", "ttml"}) {
            for (const auto &[to, base] : targets) {
                QStringList losses = base;
                if (QByteArray(from) == "txt")
                    losses.clear();  // a line script's ends are those of the line format
                // Added after the end times because the messages are compared in order. SRT to
                // lines thus expects "end times", then "times finer than a second".
                if (QByteArray(to) == "txt" && QByteArray(from) != "txt")
                    losses << "times finer than a second";
                // The DAPT sample replaces the list built so far, since its losses come in another
                // order. That order fits the document: rate and pitch first appear in its second
                // description and the unspoken cue in its third, so d[3] stands before d[2].
                // WebVTT keeps language and character, so d[0] and d[1] are missing from its list.
                if (QByteArray(from) == "ttml" && QByteArray(to) != "ttml") {
                    const QStringList &d = DaptOnly;
                    if (QByteArray(to) == "txt")
                        losses = {d[0], d[1], d[4], d[5], d[6], "end times", "times finer than a second", d[3], d[2]};
                    else if (QByteArray(to) == "srt")
                        losses = {d[0], d[1], d[4], d[5], d[6], d[3], d[2]};
                    else
                        losses = {d[4], d[5], d[6], d[3], d[2]};
                }
                QTest::addRow("%s to %s", from, to) << QString::fromLatin1(from) << QString::fromLatin1(to) << losses;
            }
        }
    }

    void roundTrip()
    {
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(QStringList, losses);

        const QString input = m_dir.filePath("in." + from);
        const QByteArray source = from == "txt" ? Lines : from == "vtt" ? WebVtt : from == "srt" ? Srt : Dapt;
        QVERIFY(Write(input, source));
        const QString output = m_dir.filePath("out." + to);
        // Removes the output of an earlier row, since out.vtt and the others are written four
        // times. A conversion that wrote nothing could otherwise pass on an old file.
        QFile::remove(output);
        const Run run = Convert(input, output);
        QStringList said;
        // Every line on standard error has to be about the output file; any other message fails
        // the test here. From each line the words after "cannot hold" are kept, less the last
        // character, the full stop.
        for (const QString &line : run.err.split(u'\n', Qt::SkipEmptyParts)) {
            const QString prefix = "cuevox: " + output + ": ";
            QVERIFY2(line.startsWith(prefix), qPrintable(line));
            said << line.mid(prefix.size()).section(QStringLiteral(" cannot hold "), 1).chopped(1);
        }
        QCOMPARE(said, losses);
        // A loss does not stop the conversion, but it does turn the status from 0 to 1.
        QCOMPARE(run.status, losses.isEmpty() ? 0 : 1);

        const ScriptFormat format = *ScriptFormatOfName(output);
        const TimedScript in = Read(input);
        const TimedScript out = Read(output);
        // The samples themselves must read without a problem, or the comparison below would say
        // little about the conversion.
        QVERIFY(in.problems.empty());
        QCOMPARE(out.problems.size(), std::size_t(0));
        std::vector<TimedCue> expected = in.cues;
        // The line format keeps whole seconds, so the expected starts are rounded to the nearest
        // one. 1500 ms gives (1500 + 500) / 1000 = 2 s, and 65250 ms gives 65 s.
        for (TimedCue &cue : expected) {
            if (format == ScriptFormat::Lines)
                cue.start = seconds((cue.start.count() + 500) / 1000);
        }
        // What both formats hold: the line format only the start, to the
        // second; SRT the times and text; WebVTT the character and language
        // too; DAPT all.
        const auto rank = [](ScriptFormat f) {
            return f == ScriptFormat::Lines ? 0 : f == ScriptFormat::Srt ? 1 : f == ScriptFormat::WebVtt ? 2 : 3;
        };
        const ScriptFormat inputFormat = *ScriptFormatOfName(input);
        // The poorer of the two formats decides what is compared. SRT to DAPT is compared as SRT,
        // for the input had no more to give; DAPT to WebVTT is compared as WebVTT, with language
        // and character but without gain and clip.
        const ScriptFormat held = rank(inputFormat) < rank(format) ? inputFormat : format;
        QCOMPARE(HeldCues(out.cues, held), HeldCues(expected, held));
    }

    // What --convert writes as DAPT keeps to the profile's rules.
    void daptFollowsTheProfile()
    {
        const QString input = m_dir.filePath("rules.ttml");
        QVERIFY(Write(input, Dapt));
        // The extension .dapt is used here where the round trip uses .ttml; both name the same
        // format.
        const QString output = m_dir.filePath("written.dapt");
        QCOMPARE(Convert(input, output).status, 0);
        QXmlStreamReader xml(ReadAll(output));
        const QLatin1String tt(DaptNamespace::Tt);
        // Hours, minutes and seconds with an optional fraction. 00:00:25 passes, while the
        // sample's own 625f and 0.3s do not, so the writer must have turned them into clock times.
        static const QRegularExpression clock(QStringLiteral("^\\d{2,}:\\d{2}:\\d{2}(\\.\\d+)?$"));
        QSet<QString> ids;
        // The names of the elements now open, outermost first. It is empty at the root, and its
        // last entry is the parent of the element being looked at.
        QStringList open;
        int divs = 0;
        while (!xml.atEnd()) {
            xml.readNext();
            if (xml.tokenType() == QXmlStreamReader::EndElement) {
                open.removeLast();
                continue;
            }
            if (xml.tokenType() != QXmlStreamReader::StartElement)
                continue;
            const QXmlStreamAttributes attributes = xml.attributes();
            if (open.isEmpty()) {
                QCOMPARE(xml.namespaceUri(), tt);
                QCOMPARE(xml.name(), u"tt");
                QCOMPARE(attributes.value(QLatin1String(DaptNamespace::Parameter), QLatin1String("contentProfiles")),
                         QLatin1String(DaptNamespace::ContentProfile));
                QVERIFY(!attributes.value(QLatin1String("xml:lang")).isEmpty());
                QCOMPARE(attributes.value(QLatin1String(DaptNamespace::Dapt), QLatin1String("scriptRepresents")),
                         u"visual.nonText");
                QVERIFY(QStringList({"originalTranscript", "translatedTranscript", "preRecording", "asRecorded"})
                            .contains(attributes.value(QLatin1String(DaptNamespace::Dapt), QLatin1String("scriptType"))
                                          .toString()));
            }
            if (xml.name() == u"div") {
                ++divs;
                QVERIFY2(!open.contains("div"), "a description holds no other div");
                QCOMPARE(open.constLast(), QStringLiteral("body"));
                const QString id = attributes.value(QLatin1String("xml:id")).toString();
                // Each description needs an id of its own; the set holds those met so far.
                QVERIFY(!id.isEmpty() && !ids.contains(id));
                ids.insert(id);
                QVERIFY(!attributes.value(QLatin1String("begin")).isEmpty());
                QVERIFY(!attributes.value(QLatin1String("end")).isEmpty());
            }
            for (const char *time : {"begin", "end", "dur", "clipBegin", "clipEnd"}) {
                const QStringView value = attributes.value(QLatin1String(time));
                // An attribute that is absent gives a null value and is passed over; one that is
                // present, even if empty, must be a clock time.
                QVERIFY2(value.isNull() || clock.match(value).hasMatch(), qPrintable(value.toString()));
            }
            QVERIFY(attributes.value(QLatin1String("timeContainer")).isNull());
            // Pushed after the checks, so that during them the last entry is still the parent and
            // not the element itself.
            open << xml.name().toString();
        }
        // A parse error also ends the loop, so it has to be asked for here. An output that is
        // missing or empty is caught this way too.
        QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
        // As many as the sample has, so the rules above were tried on all three descriptions and
        // none was dropped.
        QCOMPARE(divs, 3);
        QCOMPARE(HeldCues(Read(output).cues, ScriptFormat::Dapt), HeldCues(Read(input).cues, ScriptFormat::Dapt));
    }

    // A clip outside the new document's folder travels inside it.
    void clipOutsideCarriedInside()
    {
        const QString input = m_dir.filePath("clip.ttml");
        QVERIFY(Write(input, Dapt));
        QVERIFY(QDir(m_dir.path()).mkpath("elsewhere"));
        const QString output = m_dir.filePath("elsewhere/moved.ttml");
        // Putting the clip inside the document is not a loss, so the status stays 0.
        QCOMPARE(Convert(input, output).status, 0);
        const TimedScript moved = Read(output);
        QVERIFY(moved.cues[0].clip.present());
        // The clip is now held as data alone: no path is left, and the bytes are those
        // initTestCase() wrote to clip.wav.
        QVERIFY(moved.cues[0].clip.path.isEmpty());
        QCOMPARE(moved.cues[0].clip.data, QByteArray("RIFF"));
    }

    void failures_data()
    {
        QTest::addColumn<QStringList>("arguments");  // %d: the test's folder
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("err");

        QTest::newRow("unknown output format") << QStringList{"--convert", "%d/in.srt", "%d/out.doc"} << 2
                                               << "cuevox: The format of \"%d/out.doc\" is told by its extension: "
                                                  ".txt (lines), .vtt, .srt, .ttml, .dapt or .xml (DAPT).\n";
        QTest::newRow("input missing") << QStringList{"--convert", "%d/missing.srt", "%d/out.vtt"} << 2
                                       << "cuevox: Cannot open file \"%d/missing.srt\". No such file or directory\n";
        // The folder "no" is never made, so the failure comes from writing and the message names
        // the output.
        QTest::newRow("output folder missing")
            << QStringList{"--convert", "%d/in.srt", "%d/no/out.vtt"} << 2
            << "cuevox: Cannot write \"%d/no/out.vtt\". No such file or directory\n";
        QTest::newRow("one file") << QStringList{"--convert", "%d/in.srt"} << 2
                                  << "cuevox: --convert takes a script and the file to write: --convert INPUT "
                                     "OUTPUT\n";
        // Two commands at once are a usage error, answered with the same message as a wrong number
        // of files.
        QTest::newRow("with --check") << QStringList{"--check", "--convert", "%d/in.srt", "%d/out.vtt"} << 2
                                      << "cuevox: --convert takes a script and the file to write: --convert INPUT "
                                         "OUTPUT\n";
        QTest::newRow("a video with no text track")
            << QStringList{"--convert", CUEVOX_FIXTURES "/short.wmv", "%d/out.vtt"} << 2
            << "cuevox: \"" CUEVOX_FIXTURES "/short.wmv\" is a video or sound file with no text track that can be "
               "read as a script.\n";
        QTest::newRow("problems in the input")
            << QStringList{"--convert", "%d/bad.srt", "%d/out.vtt"} << 1
            << "cuevox: %d/bad.srt:6: The end time is before the start time.\n";
    }

    // A film's own text track written out as a script: its descriptions,
    // not the subtitles before them.
    void fromAVideosTextTrack()
    {
        QString why;
        const QString film = trackedfilm::make(QDir(m_dir.path()), "film.mkv", 6, &why);
        QVERIFY2(!film.isEmpty(), qPrintable(why));
        const QString output = m_dir.filePath("film.vtt");
        const Run run = Convert(film, output);
        // Compared before the status, so that a failure shows the program's message.
        QCOMPARE(run.err, QString());
        QCOMPARE(run.status, 0);
        // Compared byte for byte: hours are written out, the & is escaped, and nothing of the
        // subtitles is there.
        QCOMPARE(ReadAll(output), QByteArray("WEBVTT\n\n00:00:02.000 --> 00:00:04.000\nA red door &amp; a key\n"));
    }

    void failures()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, status);
        QFETCH(QString, err);
        // Both inputs are written anew for each row, so the rows do not depend on the order of the
        // tests.
        QVERIFY(Write(m_dir.filePath("in.srt"), Srt));
        QVERIFY(Write(m_dir.filePath("bad.srt"), "1\n00:00:01,000 --> 00:00:02,000\nGood.\n\n2\n"
                                                 "00:00:05,000 --> 00:00:04,000\nBad.\n"));
        for (QString &argument : arguments)
            argument.replace("%d", m_dir.path());
        err.replace("%d", m_dir.path());
        // Started here and not through Convert(), because some rows pass too few files or another
        // option.
        QProcess process;
        process.start(QStringLiteral(CUEVOX_EXECUTABLE), arguments);
        QVERIFY(process.waitForFinished(60000));
        QCOMPARE(QString::fromUtf8(process.readAllStandardError()), err);
        QCOMPARE(process.exitCode(), status);
    }

    // A conversion that fails leaves the file it would have written as it
    // was, and a file that cannot be written is not written in part.
    void wholeOrNotAtAll()
    {
        const QString output = m_dir.filePath("kept.vtt");
        QVERIFY(Write(output, "WEBVTT\n"));
        // The input does not exist, so the run fails while an output from before is in place; its
        // bytes must still be the same.
        QCOMPARE(Convert(m_dir.filePath("missing.srt"), output).status, 2);
        QCOMPARE(ReadAll(output), QByteArray("WEBVTT\n"));
        // A folder with the output's name makes the writing fail even for a user who may write
        // everywhere.
        QVERIFY(QDir(m_dir.path()).mkpath("folder.vtt"));
        QVERIFY(Write(m_dir.filePath("in.srt"), Srt));
        QCOMPARE(Convert(m_dir.filePath("in.srt"), m_dir.filePath("folder.vtt")).status, 2);
        QVERIFY(QFileInfo(m_dir.filePath("folder.vtt")).isDir());
        // The ? asks for at least one more character after the name, so this finds a temporary
        // file left beside the target but not the folder itself.
        QCOMPARE(QDir(m_dir.path()).entryList({"folder.vtt?*"}, QDir::Files), QStringList());
    }

    void helpTellsOfTheConversion()
    {
        QProcess process;
        process.start(QStringLiteral(CUEVOX_EXECUTABLE), {QStringLiteral("--help")});
        QVERIFY(process.waitForFinished(60000));
        // Line breaks and runs of spaces become single spaces, so the phrases are found wherever
        // the help text wraps.
        const QString out = QString::fromUtf8(process.readAllStandardOutput()).simplified();
        for (const char *text : {"--convert", "INPUT OUTPUT", ".ttml, .dapt or .xml (DAPT)"})
            QVERIFY2(out.contains(QLatin1String(text)), text);
    }
};

// No GUI application is created, in keeping with a command that works without a display.
QTEST_GUILESS_MAIN(TestConvertCommand)
#include "tst_convertcommand.moc"
