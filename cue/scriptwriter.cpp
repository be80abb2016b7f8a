/*
 * Turns timed cues into the bytes of a script, together with a list of what the chosen format
 * could not hold. The line format, WebVTT and SRT are built as text in one loop over the cues.
 * DAPT goes through DaptWriter, because its root and head need facts from the whole script (main
 * language, recordings, characters) before the first description is written. The writers gather
 * their losses in a Losses object and hand them over at the end. The result is returned, not
 * saved; the output path serves to name recordings relative to the new document's folder.
 */
#include "cue/scriptwriter.h"

#include "cue/dapt.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QXmlStreamWriter>

#include <algorithm>
#include <map>

using namespace std::chrono;

namespace {

// Collects what a format cannot hold, each kind once.
class Losses
{
public:
    // Kinds are told apart by their wording alone, so calls about the same loss must use the same
    // text. The list keeps the order in which losses were first met.
    void note(bool lost, const QString &what)
    {
        if (lost && !m_list.contains(what))
            m_list << what;
    }
    // Moves the list out, so it is called once, after the last note.
    QStringList take() { return std::move(m_list); }

private:
    QStringList m_list;
};

// What only DAPT holds, noted for the other formats.
void NoteDaptOnly(Losses &losses, const TimedCue &cue, bool holdsLanguage, bool holdsAgent)
{
    // The two flags say what the target format can hold: WebVTT passes true for both, having tags
    // for language and voice, while the line format and SRT pass false.
    losses.note(!holdsLanguage && !cue.language.isEmpty(), QStringLiteral("the language of a cue"));
    losses.note(!holdsAgent && !cue.agent.isEmpty(), QStringLiteral("the character who speaks"));
    losses.note(!cue.spoken, QStringLiteral("that a cue is not to be spoken (it will be)"));
    losses.note(cue.rate != SpeakRate::Default || !cue.pitch.isEmpty(),
                QStringLiteral("the speaking rate and pitch"));
    losses.note(!cue.programmeGain.empty(), QStringLiteral("the programme's gain (the player ducks as usual)"));
    losses.note(cue.pan != 0, QStringLiteral("the narration's pan"));
    losses.note(cue.clip.present(), QStringLiteral("the recorded narration (the text is spoken instead)"));
}

// "01:02:03.456", or with a comma for SRT.
QByteArray ClockTime(milliseconds time, char separator = '.')
{
    // A time before zero is written as zero, since its remainders would carry minus signs. 3723456
    // ms gives 1 hour, 2 minutes, 3 seconds and 456, so "01:02:03.456". The hours do not wrap: 100
    // hours take three digits.
    const qint64 ms = std::max<qint64>(0, time.count());
    return QStringLiteral("%1:%2:%3%4%5")
        .arg(ms / 3'600'000, 2, 10, QLatin1Char('0'))
        .arg(ms / 60'000 % 60, 2, 10, QLatin1Char('0'))
        .arg(ms / 1000 % 60, 2, 10, QLatin1Char('0'))
        .arg(QLatin1Char(separator))
        .arg(ms % 1000, 3, 10, QLatin1Char('0'))
        .toLatin1();
}

QString WebVttEscaped(const QString &text)
{
    QString escaped = text;
    // The ampersand goes first; otherwise the one in "&lt;" would be escaped again, to "&amp;lt;".
    // Escaping '>' also keeps "-->" out of the text, where it would look like a timing.
    escaped.replace(u'&', QStringLiteral("&amp;")).replace(u'<', QStringLiteral("&lt;")).replace(u'>', QStringLiteral("&gt;"));
    return escaped;
}

QString DaptTime(milliseconds time)
{
    return QString::fromLatin1(ClockTime(time));
}

QString Number(double value)
{
    // Twelve significant digits write 0.39 as "0.39" without binary rounding noise, and
    // QString::number uses a decimal point whatever the locale.
    return QString::number(value, 'g', 12);
}

// The language most cues are in: the document's own, so that few
// descriptions need one of their own.
QString MainLanguage(const std::vector<TimedCue> &cues)
{
    std::map<QString, int> counts;
    for (const TimedCue &cue : cues)
        ++counts[cue.language];
    QString main;
    int most = 0;
    for (const auto &[language, count] : counts) {
        // The map runs in order of language and a later one must be strictly more frequent, so a
        // tie goes to the first: two cues in "de" and two in "en" give "de". Cues without a
        // language are counted as a group of their own. No cues give an empty result.
        if (count > most) {
            main = language;
            most = count;
        }
    }
    return main;
}

// xml:lang may not be empty in DAPT: "und" (undetermined) stands for a cue
// in no language of its own, and is read back as such.
QString LanguageTag(const QString &language)
{
    return language.isEmpty() ? QStringLiteral("und") : language;
}

// Writes one DAPT document and is then spent, as write() moves its bytes and losses out. It refers
// to the caller's cues without copying them, so they must outlive it.
class DaptWriter
{
public:
    DaptWriter(const std::vector<TimedCue> &cues, const QString &outputPath)
        : m_cues(cues), m_folder(QFileInfo(outputPath).absoluteDir()), m_xml(&m_bytes)
    {
    }

    WrittenScript write();

private:
    void writeHead();
    void writeDescription(const TimedCue &cue, int number);
    void writeGain(const std::vector<GainPoint> &points, milliseconds begin);
    void writeClip(const TimedCue &cue);

    const std::vector<TimedCue> &m_cues;
    QDir m_folder;
    // Declared before m_xml, which is constructed on its address and writes into it.
    QByteArray m_bytes;
    QXmlStreamWriter m_xml;
    // The document's language, set in write() before the descriptions, which are compared with it.
    QString m_language;
    // From a character's name to its xml:id. The hash has no order of its own, so m_agents keeps
    // the names in order of first appearance for the head.
    QHash<QString, QString> m_agentIds;
    QStringList m_agents;
    Losses m_losses;
};

WrittenScript DaptWriter::write()
{
    m_xml.setAutoFormatting(true);
    m_xml.setAutoFormattingIndent(2);
    m_xml.writeStartDocument();
    // Declared before any element is open, the namespaces land on the <tt> that follows, and the
    // elements inside share their prefixes.
    m_xml.writeDefaultNamespace(QLatin1String(DaptNamespace::Tt));
    m_xml.writeNamespace(QLatin1String(DaptNamespace::Parameter), QStringLiteral("ttp"));
    m_xml.writeNamespace(QLatin1String(DaptNamespace::Metadata), QStringLiteral("ttm"));
    m_xml.writeNamespace(QLatin1String(DaptNamespace::Audio), QStringLiteral("tta"));
    m_xml.writeNamespace(QLatin1String(DaptNamespace::Dapt), QStringLiteral("daptm"));
    m_xml.writeStartElement(QLatin1String(DaptNamespace::Tt), QStringLiteral("tt"));
    m_language = MainLanguage(m_cues);
    bool clips = false;
    // A single recorded cue is enough to make the script an as-recorded one.
    for (const TimedCue &cue : m_cues)
        clips = clips || cue.clip.present();
    m_xml.writeAttribute(QLatin1String(DaptNamespace::Parameter), QStringLiteral("contentProfiles"),
                         QLatin1String(DaptNamespace::ContentProfile));
    m_xml.writeAttribute(QStringLiteral("xml:lang"), LanguageTag(m_language));
    // Descriptions of what is seen; recorded ones are an as-recorded script.
    m_xml.writeAttribute(QLatin1String(DaptNamespace::Dapt), QStringLiteral("scriptRepresents"),
                         QStringLiteral("visual.nonText"));
    m_xml.writeAttribute(QLatin1String(DaptNamespace::Dapt), QStringLiteral("scriptType"),
                         clips ? QStringLiteral("asRecorded") : QStringLiteral("preRecording"));
    // Must come before the descriptions: it fills m_agentIds, from which they take their
    // references to characters.
    writeHead();
    m_xml.writeStartElement(QLatin1String(DaptNamespace::Tt), QStringLiteral("body"));
    int number = 0;
    for (const TimedCue &cue : m_cues)
        writeDescription(cue, ++number);
    m_xml.writeEndElement();
    m_xml.writeEndElement();
    m_xml.writeEndDocument();
    // The losses are taken last, as writeClip may note one while the body is written.
    return {std::move(m_bytes), m_losses.take()};
}

void DaptWriter::writeHead()
{
    for (const TimedCue &cue : m_cues) {
        if (!cue.agent.isEmpty() && !m_agentIds.contains(cue.agent)) {
            // The number is the size before the name is added, plus one, so the first character is
            // "character_1". Repeated names find their entry and add nothing.
            m_agentIds.insert(cue.agent, QStringLiteral("character_%1").arg(m_agents.size() + 1));
            m_agents << cue.agent;
        }
    }
    // Characters are the head's sole content, so without them there is no <head>.
    if (m_agents.isEmpty())
        return;
    m_xml.writeStartElement(QLatin1String(DaptNamespace::Tt), QStringLiteral("head"));
    m_xml.writeStartElement(QLatin1String(DaptNamespace::Tt), QStringLiteral("metadata"));
    for (const QString &agent : std::as_const(m_agents)) {
        m_xml.writeStartElement(QLatin1String(DaptNamespace::Metadata), QStringLiteral("agent"));
        m_xml.writeAttribute(QStringLiteral("type"), QStringLiteral("character"));
        m_xml.writeAttribute(QStringLiteral("xml:id"), m_agentIds.value(agent));
        m_xml.writeStartElement(QLatin1String(DaptNamespace::Metadata), QStringLiteral("name"));
        m_xml.writeAttribute(QStringLiteral("type"), QStringLiteral("alias"));
        m_xml.writeCharacters(agent);
        m_xml.writeEndElement();
        m_xml.writeEndElement();
    }
    m_xml.writeEndElement();
    m_xml.writeEndElement();
}

// <div xml:id="d1" begin="00:00:25.000" end="00:00:28.000"
//      daptm:represents="visual.nonText">
//   <animate begin="00:00:00.000" end="00:00:00.300" tta:gain="1;0.39" fill="freeze"/>
//   <p begin="00:00:00.300" end="00:00:02.700"><audio src="clip3.wav"/>The sails billow.</p>
// </div>
void DaptWriter::writeDescription(const TimedCue &cue, int number)
{
    // The description spans its text and its mixing, which may start
    // before the text to lower the programme ahead of it.
    milliseconds begin = cue.start;
    milliseconds end = std::max(cue.start, cue.end);
    // Widens the span to take in the gain points: a cue from 10.0 to 12.0 s with points from 9.7
    // to 12.3 s gives a <div> from 9.7 to 12.3 s, and inside it a <p> from 0.3 to 2.3 s.
    for (const GainPoint &point : cue.programmeGain) {
        begin = std::min(begin, point.at);
        end = std::max(end, point.at);
    }
    const QLatin1String tt(DaptNamespace::Tt);
    m_xml.writeStartElement(tt, QStringLiteral("div"));
    m_xml.writeAttribute(QStringLiteral("xml:id"), QStringLiteral("d%1").arg(number));
    m_xml.writeAttribute(QStringLiteral("begin"), DaptTime(begin));
    m_xml.writeAttribute(QStringLiteral("end"), DaptTime(end));
    m_xml.writeAttribute(QLatin1String(DaptNamespace::Dapt), QStringLiteral("represents"),
                         QStringLiteral("visual.nonText"));
    if (!cue.agent.isEmpty())
        m_xml.writeAttribute(QLatin1String(DaptNamespace::Metadata), QStringLiteral("agent"), m_agentIds.value(cue.agent));
    // Starts child elements, so the attributes of the <div> have to be written before this.
    writeGain(cue.programmeGain, begin);
    m_xml.writeStartElement(tt, QStringLiteral("p"));
    // A cue without a language in a document that has one gets "und" here; with no attribute it
    // would inherit the document's.
    if (cue.language != m_language)
        m_xml.writeAttribute(QStringLiteral("xml:lang"), LanguageTag(cue.language));
    // Times on <p> count from the begin of the <div>. They are left out where the two agree, so a
    // cue without gain points usually has neither.
    if (cue.start > begin)
        m_xml.writeAttribute(QStringLiteral("begin"), DaptTime(cue.start - begin));
    // An end before the start is held at the start here, as it was for the <div>.
    if (cue.end < end)
        m_xml.writeAttribute(QStringLiteral("end"), DaptTime(std::max(cue.start, cue.end) - begin));
    const QLatin1String audio(DaptNamespace::Audio);
    if (!cue.spoken)
        m_xml.writeAttribute(audio, QStringLiteral("speak"), QStringLiteral("none"));
    else if (cue.rate != SpeakRate::Default) {
        // Indexed by the enumerator's number, so the order must match SpeakRate, and a rate added
        // there needs an entry here.
        const char *rates[] = {"", "normal", "fast", "slow"};
        m_xml.writeAttribute(audio, QStringLiteral("speak"), QLatin1String(rates[int(cue.rate)]));
    }
    if (!cue.pitch.isEmpty())
        m_xml.writeAttribute(audio, QStringLiteral("pitch"), cue.pitch);
    // With a recording, writeClip puts the pan on its <audio> instead, so it is written in one
    // place.
    if (cue.pan != 0 && !cue.clip.present())
        m_xml.writeAttribute(audio, QStringLiteral("pan"), Number(cue.pan));
    if (cue.clip.present())
        writeClip(cue);
    m_xml.writeCharacters(cue.text);
    m_xml.writeEndElement();
    m_xml.writeEndElement();
}

// Each stretch between two points is one linear animation that holds its
// last value (fill="freeze") until the next one starts; a stretch already
// at the held value needs none.
void DaptWriter::writeGain(const std::vector<GainPoint> &points, milliseconds begin)
{
    // The programme plays at gain 1 until an animation changes it. For gains 1, 0.39, 0.39, 1 at
    // 0, 300, 2700 and 3000 ms, the first stretch is written as "1;0.39", the middle one is
    // skipped because 0.39 is already held, and the last is written as "0.39;1".
    double held = 1;
    // Written as i + 1 < size() because size() - 1 would wrap around on an empty list. One point
    // alone makes no stretch.
    for (std::size_t i = 0; i + 1 < points.size(); ++i) {
        const GainPoint &from = points[i];
        const GainPoint &to = points[i + 1];
        // Two points at the same moment are a jump, with no time to animate. held stays as it was,
        // so the next stretch is compared with the value before the jump and still gets written.
        if (to.at <= from.at)
            continue;
        if (from.gain == held && to.gain == held)
            continue;
        m_xml.writeEmptyElement(QLatin1String(DaptNamespace::Tt), QStringLiteral("animate"));
        // begin is no later than any point, as writeDescription took the minimum, so these offsets
        // are not negative.
        m_xml.writeAttribute(QStringLiteral("begin"), DaptTime(from.at - begin));
        m_xml.writeAttribute(QStringLiteral("end"), DaptTime(to.at - begin));
        // A flat stretch needs a single value; it gets here when a jump led to a gain other than
        // the held one.
        m_xml.writeAttribute(QLatin1String(DaptNamespace::Audio), QStringLiteral("gain"),
                             from.gain == to.gain ? Number(from.gain) : Number(from.gain) + u';' + Number(to.gain));
        m_xml.writeAttribute(QStringLiteral("fill"), QStringLiteral("freeze"));
        held = to.gain;
    }
}

void DaptWriter::writeClip(const TimedCue &cue)
{
    const CueClip &clip = cue.clip;
    const QLatin1String tt(DaptNamespace::Tt);
    m_xml.writeStartElement(tt, QStringLiteral("audio"));
    // Bytes the clip already carries; they are replaced below if its file has to be embedded.
    QByteArray data = clip.data;
    if (!clip.path.isEmpty()) {
        const QString relative = m_folder.relativeFilePath(clip.path);
        // From /a/b, the clip /a/b/c.wav is "c.wav" and can be named, while /a/c.wav is "../c.wav"
        // and cannot. On Windows a clip on another drive keeps its absolute path, which the second
        // test catches.
        if (!relative.startsWith(QStringLiteral("../")) && !QDir::isAbsolutePath(relative)) {
            m_xml.writeAttribute(QStringLiteral("src"), relative);
        } else {
            // A clip outside the new document's folder could not be named
            // from it; it travels inside instead.
            QFile file(clip.path);
            // The size is tested first, so a recording over the limit is not read into memory.
            if (file.size() <= DaptEmbeddedClipLimit && file.open(QIODevice::ReadOnly))
                data = file.readAll();
            // Judged by the bytes at hand, whichever way they came: a clip that already carried
            // its data loses nothing when its file cannot be read.
            m_losses.note(data.isEmpty(), QStringLiteral("a recording outside the new document's folder that "
                                                         "cannot be read or is too large to carry inside it"));
        }
    }
    // The type goes with the source: on <audio> beside src, on <data> for bytes.
    if (!clip.type.isEmpty() && data.isEmpty())
        m_xml.writeAttribute(QStringLiteral("type"), clip.type);
    // This and the attributes after it must precede <source>, since the writer cannot add any to
    // <audio> once a child has begun. Values that change nothing, such as a gain of 1 or a pan of
    // 0, are left out.
    if (clip.clipBegin > milliseconds(0))
        m_xml.writeAttribute(QStringLiteral("clipBegin"), DaptTime(clip.clipBegin));
    if (clip.clipEnd)
        m_xml.writeAttribute(QStringLiteral("clipEnd"), DaptTime(*clip.clipEnd));
    if (clip.gain != 1)
        m_xml.writeAttribute(QLatin1String(DaptNamespace::Audio), QStringLiteral("gain"), Number(clip.gain));
    if (cue.pan != 0)
        m_xml.writeAttribute(QLatin1String(DaptNamespace::Audio), QStringLiteral("pan"), Number(cue.pan));
    if (!data.isEmpty()) {
        m_xml.writeStartElement(tt, QStringLiteral("source"));
        m_xml.writeStartElement(tt, QStringLiteral("data"));
        if (!clip.type.isEmpty())
            m_xml.writeAttribute(QStringLiteral("type"), clip.type);
        // Base64 is plain ASCII, so Latin-1 carries it into the string unchanged.
        m_xml.writeCharacters(QString::fromLatin1(data.toBase64()));
        m_xml.writeEndElement();
        m_xml.writeEndElement();
    }
    m_xml.writeEndElement();
}

// The line head holds minutes in the field between ':' and '.', so past
// 99 minutes the unused field before it gives up its characters: the head
// stays ten characters long up to 9999 minutes.
QByteArray LineHead(qint64 seconds)
{
    const QByteArray minutes = QByteArray::number(seconds / 60).rightJustified(2, '0');
    // 75 seconds give "[00:01.15]", 100 minutes give "[0:100.00]" and 9999 minutes "[:9999.00]".
    // The max keeps the padding from going negative for longer minutes, though the caller stops at
    // 9999.
    return '[' + QByteArray(std::max<qsizetype>(0, 4 - minutes.size()), '0') + ':' + minutes + '.'
        + QByteArray::number(seconds % 60).rightJustified(2, '0') + ']';
}

} // namespace

WrittenScript WriteLineScript(const std::vector<TimedCue> &cues)
{
    Losses losses;
    WrittenScript written;
    // The last second whose head still fits in ten characters, 9999 minutes and 59 seconds.
    constexpr qint64 longest = 9999 * 60 + 59;
    for (std::size_t i = 0; i < cues.size(); ++i) {
        const TimedCue &cue = cues[i];
        NoteDaptOnly(losses, cue, false, false);
        // A line lasts until the next is due; any other end is lost.
        losses.note(i + 1 < cues.size() && cue.end != cues[i + 1].start, QStringLiteral("end times"));
        // The player speaks a line on its whole second; the nearest one
        // keeps it closest to where it was.
        qint64 seconds = (cue.start.count() + 500) / 1000;
        // The rounding above sends 1.499 s to second 1 and 1.5 s to second 2; either way the
        // fraction is gone and is noted.
        losses.note(cue.start.count() % 1000 != 0, QStringLiteral("times finer than a second"));
        // Noted before the next line cuts the time down, after which it could not be seen.
        losses.note(seconds > longest, QStringLiteral("times past 9999 minutes"));
        seconds = std::min(seconds, longest);
        // Encoding replaces what it cannot write without reporting it, so the bytes are decoded
        // again and compared with the text.
        const QByteArray text = cue.text.toLocal8Bit();
        losses.note(QString::fromLocal8Bit(text) != cue.text,
                    QStringLiteral("characters the locale's encoding cannot write"));
        written.bytes += LineHead(seconds) + text + '\n';
    }
    written.losses = losses.take();
    return written;
}

WrittenScript WriteWebVtt(const std::vector<TimedCue> &cues)
{
    Losses losses;
    WrittenScript written;
    written.bytes = "WEBVTT\n";
    for (const TimedCue &cue : cues) {
        NoteDaptOnly(losses, cue, true, true);
        // Escaped before the tags are put around it, or the tags themselves would be escaped.
        QString text = WebVttEscaped(cue.text);
        if (!cue.language.isEmpty())
            text = QStringLiteral("<lang %1>%2</lang>").arg(cue.language, text);
        // A '>' in the name would end the tag early, so it is dropped. The voice tag stands
        // outside the language tag and needs no closing one, as it runs to the end of the cue.
        if (!cue.agent.isEmpty())
            text = QStringLiteral("<v %1>").arg(QString(cue.agent).remove(u'>')) + text;
        // The leading line end makes the blank line that parts a cue from the header or the cue
        // before it.
        written.bytes += '\n' + ClockTime(cue.start) + " --> " + ClockTime(std::max(cue.start, cue.end)) + '\n'
            + text.toUtf8() + '\n';
    }
    written.losses = losses.take();
    return written;
}

WrittenScript WriteSrt(const std::vector<TimedCue> &cues)
{
    Losses losses;
    WrittenScript written;
    int number = 0;
    for (const TimedCue &cue : cues) {
        NoteDaptOnly(losses, cue, false, false);
        QString text = cue.text;
        // A line with an arrow would be read as the timing of a cue.
        losses.note(text.contains(QStringLiteral("-->")), QStringLiteral("\"-->\" in a cue's text (written \"->\")"));
        text.replace(QStringLiteral("-->"), QStringLiteral("->"));
        // Such a cue is noted but still written, with its number and timing, so the numbering runs
        // on over it.
        losses.note(text.isEmpty(), QStringLiteral("cues without text"));
        // Tested before the number goes up below, so the blank line stands between blocks and not
        // before the first.
        if (number > 0)
            written.bytes += '\n';
        written.bytes += QByteArray::number(++number) + '\n' + ClockTime(cue.start, ',') + " --> "
            + ClockTime(std::max(cue.start, cue.end), ',') + '\n' + text.toUtf8() + '\n';
    }
    written.losses = losses.take();
    return written;
}

WrittenScript WriteDapt(const std::vector<TimedCue> &cues, const QString &outputPath)
{
    // The writer lasts for this one call, within which the cues it refers to stay alive.
    return DaptWriter(cues, outputPath).write();
}

WrittenScript WriteScript(const std::vector<TimedCue> &cues, ScriptFormat format, const QString &outputPath)
{
    // Without a default case, compilers can warn when a format added to the enum has no branch
    // here. The output path matters to DAPT alone.
    switch (format) {
    case ScriptFormat::WebVtt:
        return WriteWebVtt(cues);
    case ScriptFormat::Srt:
        return WriteSrt(cues);
    case ScriptFormat::Dapt:
        return WriteDapt(cues, outputPath);
    case ScriptFormat::Lines:
        break;
    }
    return WriteLineScript(cues);
}
