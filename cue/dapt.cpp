/*
 * Turns a DAPT document's bytes into timed cues and a list of problems, in one forward pass. Long
 * base64 texts are cut out of the bytes first; an XML reader then walks the rest while a stack of
 * scopes hands times, language, agent and speech settings from an element to its children. An open
 * div gathers text runs, gain tracks and a recording in an event, which becomes a cue when the div
 * closes, unless it held other divs or nothing. Names, styles and recordings of the head are
 * looked up while the body is read, so they have to come before it.
 */
#include "cue/dapt.h"

#include "cue/scripttext.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSet>
#include <QUrl>
#include <QXmlStreamReader>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>

#include <sys/mman.h>
#include <unistd.h>

using namespace std::chrono;

namespace {

// Internal entities are refused outright (a DAPT document may declare none);
// the limit is a second guard should a declaration ever get through.
constexpr int EntityExpansionLimit = 1024;

// Where time expressions count from and how long a frame and a tick last.
struct TimeBase
{
    // The multiplier scales this default as it would a given rate: 30 with "1000 1001" is about
    // 29.97, and "90f" then lasts 3003 ms instead of 3000.
    double frameRate = 30;     // frames a second, multiplier applied
    double tickRate = 1;       // ticks a second
    // The two flags say that the document itself gave a usable rate. timeAttribute reads them to
    // report a time in frames or ticks that rests on a default.
    bool frameRateGiven = false;
    bool tickRateGiven = false;
};

// "00:01:02.5", "2.5s", "90f", "100t": the clock and offset times DAPT
// allows. Clock times with frames ("00:00:01:12") are not among them.
std::optional<milliseconds> ReadTime(QStringView text, const TimeBase &base, QString &why)
{
    static const QRegularExpression clock(QStringLiteral("^(\\d{2,}):(\\d{2}):(\\d{2})(\\.\\d+)?$"));
    static const QRegularExpression clockFrames(QStringLiteral("^\\d{2,}:\\d{2}:\\d{2}:\\d{2,}(\\.\\d+)?$"));
    static const QRegularExpression offset(QStringLiteral("^(\\d+(?:\\.\\d+)?)(h|ms|m|s|f|t)$"));
    const QString time = text.trimmed().toString();
    // Stays negative until one of the forms matches, so the range check at the end also catches
    // text that no pattern took.
    long double ms = -1;
    if (const auto match = clock.match(time); match.hasMatch()) {
        const long double minutes = match.captured(2).toInt();
        const long double seconds = match.captured(3).toInt() + (match.capturedLength(4) ? match.captured(4).toDouble() : 0);
        if (minutes >= 60 || seconds >= 60) {
            why = QStringLiteral("minutes and seconds run to 59");
            return std::nullopt;
        }
        // Group 4 keeps its point, so ".5" reads as half a second: "00:01:02.5" gives ((0 * 60 +
        // 1) * 60 + 2.5) * 1000 = 62500 ms.
        ms = ((match.captured(1).toDouble() * 60 + minutes) * 60 + seconds) * 1000;
    } else if (clockFrames.match(time).hasMatch()) {
        why = QStringLiteral("a clock time with frames is not allowed in DAPT; write \"hh:mm:ss.fff\" or an "
                             "offset in frames (\"90f\")");
        return std::nullopt;
    } else if (const auto match = offset.match(time); match.hasMatch()) {
        const long double value = match.captured(1).toDouble();
        const QString metric = match.captured(2);
        if (metric == u"h")
            ms = value * 3'600'000;
        else if (metric == u"m")
            ms = value * 60'000;
        else if (metric == u"s")
            ms = value * 1000;
        else if (metric == u"ms")
            ms = value;
        else if (metric == u"f")
            ms = value * 1000 / base.frameRate;
        else
            ms = value * 1000 / base.tickRate;
    }
    // Past some thirty thousand years a time is a mistake, and would not fit.
    if (ms < 0 || !std::isfinite(double(ms)) || ms > 1e15L) {
        why = QStringLiteral("it is neither a clock time (\"00:01:02.500\") nor an offset (\"62.5s\", \"1500f\")");
        return std::nullopt;
    }
    // Rounds to the nearest millisecond: one frame at 30 a second, 33.33 ms, becomes 33. Each time
    // is worked out from its own number, so a count of frames adds up no rounding errors.
    return milliseconds(std::llround(ms));
}

// One tta:gain or tta:pan animation: values spread over [begin, end).
struct Animation
{
    // Both times are already counted from the start of the document, not from the parent element.
    milliseconds begin{0};
    milliseconds end{0};
    std::vector<double> values;
    std::vector<double> keyTimes;  // empty: evenly spread
    bool freeze = false;
    bool discrete = false;

    // With `left` the value just before the moment is wanted, without it the value from the moment
    // on; for discrete values they differ at a step. Take 1 and 0.3 over 4 s without key times: at
    // 2 s the progress is 0.5, which is where the second value starts, so `left` gives 1 and the
    // other side 0.3.
    double valueAt(milliseconds at, bool left) const
    {
        const double length = double((end - begin).count());
        // An animation of no length counts as finished, which also keeps the division from having
        // a zero below it.
        double progress = length > 0 ? double((at - begin).count()) / length : 1;
        progress = std::clamp(progress, 0.0, 1.0);
        const std::size_t n = values.size();
        if (n == 1)
            return values[0];
        // Where, as a fraction of the length, value i is reached. Without key times, discrete
        // values hold equal shares (two values: 0 and 0.5), while linear ones run from the first
        // at 0 to the last at 1. The return for a single value above keeps n - 1 from being zero
        // here.
        const auto key = [&](std::size_t i) {
            return keyTimes.size() == n ? keyTimes[i] : discrete ? double(i) / double(n) : double(i) / double(n - 1);
        };
        if (discrete) {
            std::size_t i = 0;
            while (i + 1 < n && (left ? key(i + 1) < progress : key(i + 1) <= progress))
                ++i;
            return values[i];
        }
        // Finds the stretch the progress lies in. The bound i + 2 < n leaves i + 1 a valid index
        // even at progress 1. With 1, 0.3, 1 over 4 s, the moment 1 s has progress 0.25, lies
        // halfway between the keys 0 and 0.5, and gives 0.65.
        std::size_t i = 0;
        while (i + 2 < n && key(i + 1) <= progress)
            ++i;
        const double from = key(i);
        const double to = key(i + 1);
        // Two keys at the same place would divide by zero; the later value is taken there.
        const double part = to > from ? std::clamp((progress - from) / (to - from), 0.0, 1.0) : 1;
        return values[i] + (values[i + 1] - values[i]) * part;
    }
};

// The gain one element of a description sets on the programme while it is
// active: a fixed tta:gain, changed by its <animate> and <set> children.
struct GainTrack
{
    milliseconds begin{0};
    std::optional<milliseconds> end;
    double base = 1;
    std::vector<Animation> animations;

    // The window is [begin, end) for the value from a moment on and (begin, end] for the value
    // just before it. A track of 0.3 from 2 s to 5 s thus gives 1 and 0.3 on the two sides of 2 s,
    // then 0.3 and 1 at 5 s. Outside the window the answer is 1, which leaves a product of tracks
    // unchanged.
    double valueAt(milliseconds at, bool left) const
    {
        const bool active = left ? begin < at && (!end || at <= *end) : begin <= at && (!end || at < *end);
        if (!active)
            return 1;
        // The animations are gone through in document order and a later one overwrites an earlier
        // one, so where two run at once the last counts. One that has ended without freeze leaves
        // the value found so far.
        double value = base;
        for (const Animation &animation : animations) {
            const bool running = left ? animation.begin < at && at <= animation.end
                                      : animation.begin <= at && at < animation.end;
            const bool after = left ? at > animation.end : at >= animation.end;
            if (running)
                value = animation.valueAt(at, left);
            else if (after && animation.freeze)
                value = animation.values.back();
        }
        return value;
    }
};

// A piece of a description's text, with what its element says of speaking it.
struct TextRun
{
    // Kept just as the reader delivers it, spaces included. cueOf tidies the spaces only after
    // joining the runs, so a word split over two spans stays one word.
    QString text;
    // An index into Event::paragraphs, by which cueOf finds the language of the run.
    int paragraph = 0;
    milliseconds begin{0};
    std::optional<milliseconds> end;
    bool spoken = true;
    SpeakRate rate = SpeakRate::Default;
    QString pitch;
    QString agent;
};

// Where a recording may come from: a file named by src, or bytes.
struct ClipSource
{
    QString src;
    QString type;
    QByteArray data;
    // Set for bytes out of a <data> element; resolve then takes `data` and does not look at `src`.
    bool embedded = false;
    int line = 0;
};

// Holds no text: the runs carry it and refer to their paragraph by its index.
struct Paragraph
{
    QString language;
    int line = 0;
};

// One description being read.
struct Event
{
    int line = 0;
    milliseconds begin{0};
    std::optional<milliseconds> end;
    // Set once another <div> opens inside this one. Such an event yields no cue when it closes.
    bool container = false;
    QString agent;
    std::vector<GainTrack> tracks;
    std::vector<TextRun> runs;
    std::vector<Paragraph> paragraphs;
    CueClip clip;
    // Where a recording is present, its times and not those of the text become the start and end
    // of the cue.
    milliseconds clipAt{0};
    std::optional<milliseconds> clipUntil;
    // Optional, so that a pan set to 0 can be told from none: the first pan set on the
    // description's elements stays, and one on the recording replaces it.
    std::optional<double> pan;
};

// An <audio> element being read.
struct AudioElement
{
    int line = 0;
    QString id;
    milliseconds begin{0};
    std::optional<milliseconds> end;
    CueClip clip;
    // In the order they are to be tried: the element's own src, then its sources and embedded data
    // as they come.
    std::vector<ClipSource> sources;
    std::optional<double> pan;
};

// Embedded data being read: base64 text, held only up to the limit.
struct DataElement
{
    QString id;
    QString type;
    // May point into the document's bytes instead of owning a copy, so it has to be let go before
    // the pages under it are released.
    QByteArray base64;
    std::vector<QByteArrayView> lifted; // its text in the document, if lifted
    bool tooLarge = false;
    bool encodingUnknown = false;
    int line = 0;
};

// Embedded recordings are most of a long document's bytes. Their base64
// text is lifted out before the XML reader sees the document (it would copy
// each into strings of its own, at twice the size) and read straight from
// the bytes; a mark stands in its place, with the text's line breaks, so
// problems are still reported by line. Only the plain text of a data or
// chunk element is lifted, never what lies in a comment, a CDATA section
// or a processing instruction; a document with a DOCTYPE is left whole.
// What is lifted is decoded as any embedded data is: text that is not
// base64 is reported, not read.
constexpr char LiftedMark[] = "cuevox-lifted-";
// Shorter texts stay in the XML and arrive as ordinary characters, so DaptReader::characters has
// to cope with both ways.
constexpr qsizetype LiftedAtLeast = 1024;

// A view and no copy: the document's bytes must stay in place for as long as this is used.
struct LiftedText
{
    QByteArrayView text; // in the document's bytes
    qsizetype lineBreaks = 0;
};

// The number behind a mark in `xml` is the index of its text in `texts`, so entries must not be
// removed or moved around.
struct LiftedDocument
{
    QByteArray xml;                 // empty: nothing lifted, read the bytes as they are
    std::vector<LiftedText> texts;
};

// How many line breaks; base64 text is broken every 76 characters or not
// at all, so memchr leaps.
qsizetype LineBreaks(QByteArrayView text)
{
    qsizetype count = 0;
    const char *at = text.data();
    const char *const end = at + text.size();
    // Each hit moves `at` just past the break, so the length left shrinks and the search ends with
    // a null pointer at the latest when it reaches 0.
    while ((at = static_cast<const char *>(std::memchr(at, '\n', std::size_t(end - at))))) {
        ++count;
        ++at;
    }
    return count;
}

bool IsSpace(char c)
{
    return c == ' ' || c == '\n' || c == '\r' || c == '\t';
}

// Padded base64 decoded at memory speed, or nothing when it is not in that
// form (the caller falls back to Qt's decoder, which says what is wrong):
// Qt's decoder takes a byte at a time, the longest step of reading a long
// document with its recordings inside.
std::optional<QByteArray> DecodePaddedBase64(QByteArrayView text)
{
    // Built on the first call and kept. -1 stands for every byte outside the alphabet, the padding
    // sign '=' among them, so a '=' in the middle of the text counts as invalid.
    static const auto values = [] {
        std::array<signed char, 256> table;
        table.fill(-1);
        const char *const alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        for (int i = 0; i < 64; ++i)
            table[std::size_t(static_cast<unsigned char>(alphabet[i]))] = static_cast<signed char>(i);
        return table;
    }();
    const qsizetype size = text.size();
    if (size == 0 || size % 4 != 0)
        return std::nullopt;
    // "TWE=" has one sign of padding and gives 4 / 4 * 3 - 1 = 2 bytes, "Ma". The size is exact,
    // so the loop and the tail below fill the array without a gap.
    const qsizetype padding = (text[size - 1] == '=') + (text[size - 2] == '=');
    QByteArray out(size / 4 * 3 - padding, Qt::Uninitialized);
    const auto *in = reinterpret_cast<const unsigned char *>(text.data());
    auto *at = reinterpret_cast<unsigned char *>(out.data());
    // A last group with padding is left to the code after the loop, because its '=' would count as
    // invalid in here.
    const qsizetype whole = padding ? size - 4 : size;
    int invalid = 0;
    for (qsizetype i = 0; i < whole; i += 4) {
        const int a = values[in[i]], b = values[in[i + 1]], c = values[in[i + 2]], d = values[in[i + 3]];
        // Only a -1 has its sign bit set, so the sum of all the ORs turns negative as soon as one
        // byte is wrong. A single test at the end then replaces one for each byte; until that
        // test, `out` may hold nonsense.
        invalid |= a | b | c | d;
        const unsigned bits = unsigned(a) << 18 | unsigned(b) << 12 | unsigned(c) << 6 | unsigned(d);
        *at++ = static_cast<unsigned char>(bits >> 16);
        *at++ = static_cast<unsigned char>(bits >> 8);
        *at++ = static_cast<unsigned char>(bits);
    }
    if (padding) {
        const int a = values[in[size - 4]], b = values[in[size - 3]];
        // With a '=' second to last but none at the end, as in "AB=C", the padding counts as 1 and
        // this looks up the '=' itself, so the text is refused. With two signs the place is
        // legitimately empty and counts as 0.
        const int c = padding == 1 ? values[in[size - 2]] : 0;
        invalid |= a | b | c;
        const unsigned bits = unsigned(a) << 18 | unsigned(b) << 12 | unsigned(c) << 6;
        *at++ = static_cast<unsigned char>(bits >> 16);
        if (padding == 1)
            *at++ = static_cast<unsigned char>(bits >> 8);
    }
    if (invalid < 0)
        return std::nullopt;
    return out;
}

// Gives the whole pages inside the text back to the system; they read as
// zeros after.
void ReleasePages(QByteArrayView text)
{
    // The start is rounded up and the end down to a page border, so bytes next to the text that
    // share a page with it are kept. With pages of 4096 bytes, a text from 5000 to 20000 gives
    // back 8192 to 16384.
    const auto page = std::uintptr_t(sysconf(_SC_PAGESIZE));
    const std::uintptr_t from = (std::uintptr_t(text.data()) + page - 1) & ~(page - 1);
    const std::uintptr_t to = std::uintptr_t(text.data() + text.size()) & ~(page - 1);
    // A text that covers no whole page has its end at or before its start after rounding, and
    // nothing is given back.
    if (to > from)
        madvise(reinterpret_cast<void *>(from), to - from, MADV_DONTNEED);
}

// The colon is included so that a prefixed name is read in one piece. ASCII is enough to find the
// two names looked for, and the XML reader still judges the names themselves.
bool IsNameChar(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == ':' || c == '_'
        || c == '-' || c == '.';
}

// Walks the markup by hand, just far enough to know where tags, comments and quoted values end.
// The XML up to a long text is copied, the mark is written in its place, and copying resumes at
// the closing tag. An empty result tells the caller to read the original bytes.
LiftedDocument LiftEmbeddedData(QByteArrayView bytes)
{
    LiftedDocument lifted;
    const qsizetype n = bytes.size();
    // A comment, section or instruction that is never closed gives the end of the document, which
    // ends the walk; the XML reader meets the error by itself later.
    const auto skipTo = [&](qsizetype from, QByteArrayView end) {
        const qsizetype at = bytes.indexOf(end, from);
        return at < 0 ? n : at + end.size();
    };
    // Everything before this offset is already in lifted.xml or lifted.texts. It moves only when a
    // text is lifted, so a document with nothing to lift is not copied at all.
    qsizetype copied = 0;
    qsizetype i = 0;
    while (i < n) {
        const qsizetype open = bytes.indexOf('<', i);
        if (open < 0)
            break;
        const QByteArrayView rest = bytes.sliced(open);
        if (rest.startsWith("<!--")) {
            i = skipTo(open + 4, "-->");
            continue;
        }
        if (rest.startsWith("<![CDATA[")) {
            i = skipTo(open + 9, "]]>");
            continue;
        }
        if (rest.startsWith("<?")) {
            i = skipTo(open + 2, "?>");
            continue;
        }
        // Drops whatever was lifted up to here as well: a result with only some of the texts
        // replaced would lack the rest of the document.
        if (rest.startsWith("<!"))
            return {};
        qsizetype name = open + 1;
        while (name < n && IsNameChar(bytes[name]))
            ++name;
        const QByteArrayView qualified = bytes.sliced(open + 1, name - open - 1);
        // The start tag's end, past any '>' in a quoted value.
        qsizetype close = name;
        // Holds the quote sign that opened the value, or 0 outside one, so an apostrophe between
        // double quotes does not end the value.
        char quote = 0;
        for (; close < n; ++close) {
            const char c = bytes[close];
            if (quote)
                quote = c == quote ? 0 : quote;
            else if (c == '"' || c == '\'')
                quote = c;
            else if (c == '>')
                break;
        }
        if (close >= n)
            break;
        i = close + 1;
        // Without a prefix the colon is at -1 and the slice starts at 0, giving the whole name.
        // The namespace is not looked at here: the mark is replaced only once the reader has found
        // the element to be one it knows.
        const qsizetype colon = qualified.lastIndexOf(':');
        const QByteArrayView local = qualified.sliced(colon + 1);
        if ((local != "data" && local != "chunk") || bytes[close - 1] == '/')
            continue;
        const qsizetype end = bytes.indexOf('<', close + 1);
        if (end < 0)
            break;
        const QByteArrayView text = bytes.sliced(close + 1, end - close - 1);
        // The next '<' has to open the closing tag of this same element. A child element, a
        // comment or a CDATA section in between leaves the text where it is, and the check on the
        // character after the name keeps "</database" from passing for "</data".
        const QByteArrayView after = bytes.sliced(end);
        // Plain text alone: a reference (&...;) is the XML reader's to read.
        if (text.size() < LiftedAtLeast || !after.startsWith("</") || !after.sliced(2).startsWith(qualified)
            || after.size() <= 2 + qualified.size() || IsNameChar(after[2 + qualified.size()]) || text.contains('&'))
            continue;
        const qsizetype lineBreaks = LineBreaks(text);
        if (lifted.xml.isEmpty())
            lifted.xml.reserve(qMin<qsizetype>(n, 1 << 20));
        // The start tag goes in whole, then the mark, its number and the line breaks. A first text
        // broken twice becomes "cuevox-lifted-0" and two line breaks, so the lines after it keep
        // their numbers. The number is taken before the text is added to the list, which makes it
        // the text's index.
        lifted.xml.append(bytes.sliced(copied, close + 1 - copied));
        lifted.xml.append(LiftedMark);
        lifted.xml.append(QByteArray::number(qulonglong(lifted.texts.size())));
        lifted.xml.append(QByteArray(lineBreaks, '\n'));
        lifted.texts.push_back({text, lineBreaks});
        // Both go to the closing tag: it is the next thing to be copied and the next to be looked
        // at.
        copied = end;
        i = end;
    }
    if (!lifted.texts.empty())
        lifted.xml.append(bytes.sliced(copied));
    return lifted;
}

// An element gets a kind other than Skipped only where its parent's kind allows it, so one in the
// wrong place is passed over with all it holds.
enum class Kind {
    Skipped, Tt, Head, Metadata, Agent, AgentName, Resources, Styling, Style, Body, Div, P, Span, Br, Audio, Source,
    Data, Chunk, Animate, Set
};

// What an element hands down to its children.
struct Scope
{
    Kind kind = Kind::Skipped;
    milliseconds begin{0};
    std::optional<milliseconds> end;
    QString language;
    bool spoken = true;
    SpeakRate rate = SpeakRate::Default;
    QString pitch;
    QString agent;
    int track = -1;       // the element's gain track in the current event
    int paragraph = -1;   // the paragraph it belongs to
    QString id;
};

// Reads one document once: read() moves the script out of the object. Neither the document's bytes
// nor the lifted texts are copied at the start, so the bytes have to outlive the reader.
class DaptReader
{
public:
    DaptReader(QByteArrayView bytes, const QString &documentPath, bool release = false)
        : m_release(release), m_lifted(LiftEmbeddedData(bytes)),
          m_xml(m_lifted.texts.empty() ? QByteArray::fromRawData(bytes.data(), bytes.size()) : m_lifted.xml),
          m_folder(QFileInfo(documentPath).absolutePath())
    {
        m_xml.setEntityExpansionLimit(EntityExpansionLimit);
    }

    TimedScript read();

private:
    void startElement();
    void endElement();
    void characters();
    void readRoot();
    void readAgentName();
    void startTimed(Scope &scope);
    void startDiv(Scope &scope);
    void startText(Scope &scope, const Scope &parent);
    void startAudio(Scope &scope);
    void startSource();
    void startData(Scope &scope);
    void startAnimation(Scope &scope, const Scope &parent);
    void endAudio();
    void endData();
    void endEvent();
    void readMixing(Scope &scope);
    std::optional<double> number(const QString &name, double min, double max);
    QString attribute(const char *ns, const QString &name) const;
    QString styled(const char *ns, const QString &name) const;
    std::optional<milliseconds> timeAttribute(const QString &name);
    void report(const QString &message) { report(int(m_xml.lineNumber()), message); }
    void report(int line, const QString &message);
    CueClip resolve(const AudioElement &audio);
    std::optional<QString> clipPath(const ClipSource &source);
    TimedCue cueOf(const Event &event);
    std::vector<GainPoint> programmeGain(const Event &event, milliseconds until) const;

    bool m_release; // the lifted texts' memory goes back once decoded
    // Must stay declared before m_xml, whose initialiser looks at it: members are initialised in
    // the order of their declaration, whatever order the constructor lists them in.
    LiftedDocument m_lifted;
    QXmlStreamReader m_xml;
    QString m_folder;
    TimeBase m_timeBase;
    // One entry for each open element, skipped ones too, since endElement takes one off for each
    // end tag.
    std::vector<Scope> m_scopes;
    std::vector<Event> m_events;  // the open <div> elements, innermost last
    std::optional<AudioElement> m_audio;
    std::optional<DataElement> m_data;
    QHash<QString, QString> m_agentNames;
    QString m_agentId;
    QHash<QString, ClipSource> m_resources;
    QHash<QString, QXmlStreamAttributes> m_styles;
    // The messages already given, without their lines. A message that quotes a value counts as new
    // for each different value.
    QSet<QString> m_reported;
    TimedScript m_script;
};

void DaptReader::report(int line, const QString &message)
{
    // Each kind of problem once, where it first shows: a thousand
    // descriptions with the same unsupported feature need one sentence.
    if (m_reported.contains(message))
        return;
    m_reported.insert(message);
    m_script.problems.push_back({line, message});
}

QString DaptReader::attribute(const char *ns, const QString &name) const
{
    return m_xml.attributes().value(QLatin1String(ns), name).toString();
}

// An audio style attribute set on the element or on a <style> it names.
QString DaptReader::styled(const char *ns, const QString &name) const
{
    const QXmlStreamAttributes attributes = m_xml.attributes();
    if (attributes.hasAttribute(QLatin1String(ns), name))
        return attributes.value(QLatin1String(ns), name).toString();
    // The loop does not stop at the first hit, so of several named styles the last one that has
    // the attribute counts: with style="quiet loud" and a gain in both, that of "loud".
    QString value;
    for (const QString &id : attributes.value(QStringLiteral("style")).toString().split(u' ', Qt::SkipEmptyParts)) {
        const auto style = m_styles.constFind(id);
        if (style != m_styles.cend() && style->hasAttribute(QLatin1String(ns), name))
            value = style->value(QLatin1String(ns), name).toString();
    }
    return value;
}

std::optional<milliseconds> DaptReader::timeAttribute(const QString &name)
{
    const QStringView text = m_xml.attributes().value(name);
    if (text.isNull())
        return std::nullopt;
    // ReadTime knows only the rates, not whether they were given, so the missing rate is reported
    // here. The time is still read, with the default.
    const bool frames = text.trimmed().endsWith(u'f');
    const bool ticks = text.trimmed().endsWith(u't');
    if (frames && !m_timeBase.frameRateGiven)
        report(QStringLiteral("A time in frames needs ttp:frameRate on the <tt> element; 30 frames a second are "
                              "taken."));
    if (ticks && !m_timeBase.tickRateGiven)
        report(QStringLiteral("A time in ticks needs ttp:tickRate on the <tt> element; %1 ticks a second are "
                              "taken.")
                   .arg(m_timeBase.tickRate));
    QString why;
    if (const auto time = ReadTime(text, m_timeBase, why))
        return time;
    report(QStringLiteral("The time %1=\"%2\" cannot be read: %3; it is taken as 0.").arg(name, text.toString(), why));
    return milliseconds(0);
}

// Gives nothing both for an absent attribute and for one that is refused, after reporting the
// latter, so callers need only ask whether there is a value. The limits themselves are allowed.
std::optional<double> DaptReader::number(const QString &name, double min, double max)
{
    const QString text = styled(DaptNamespace::Audio, name).trimmed();
    if (text.isEmpty())
        return std::nullopt;
    bool ok = false;
    const double value = text.toDouble(&ok);
    if (!ok || value < min || value > max) {
        report(QStringLiteral("tta:%1=\"%2\" is not a number from %3 to %4; it is not followed.")
                   .arg(name, text)
                   .arg(min)
                   .arg(max));
        return std::nullopt;
    }
    return value;
}

TimedScript DaptReader::read()
{
    while (!m_xml.atEnd()) {
        switch (m_xml.readNext()) {
        case QXmlStreamReader::DTD:
            if (!m_xml.entityDeclarations().isEmpty()) {
                report(QStringLiteral("The document declares entities, which a DAPT document may not; it is not "
                                      "read."));
                m_script.cues.clear();
                return std::move(m_script);
            }
            break;
        case QXmlStreamReader::EntityReference:
            report(QStringLiteral("The entity &%1; is not read.").arg(m_xml.name()));
            break;
        case QXmlStreamReader::StartElement:
            startElement();
            break;
        case QXmlStreamReader::EndElement:
            endElement();
            break;
        case QXmlStreamReader::Characters:
            characters();
            break;
        default:
            break;
        }
    }
    // An error does not discard the cues already finished. A description still open at that point
    // is lost, because only its end tag turns it into a cue.
    if (m_xml.hasError()) {
        report(QStringLiteral("The XML cannot be read past here: %1; what follows is left out.")
                   .arg(m_xml.errorString()));
    }
    // Without an end of its own, a description lasts until the next begins.
    SortByStart(m_script.cues);
    // cueOf leaves -1 for an unknown end, which is below any start. The cues must be in order
    // before this: starts at 1000 and 4000 without ends give the first the end 4000, and the last
    // one, with nothing after it, ends at its own start.
    for (std::size_t i = 0; i < m_script.cues.size(); ++i) {
        TimedCue &cue = m_script.cues[i];
        if (cue.end < cue.start)
            cue.end = i + 1 < m_script.cues.size() ? std::max(cue.start, m_script.cues[i + 1].start) : cue.start;
    }
    return std::move(m_script);
}

void DaptReader::startElement()
{
    // A copy and not a reference: startAnimation changes the parent's entry on the stack, and
    // pushing the new scope may move the entries.
    Scope parent = m_scopes.empty() ? Scope{} : m_scopes.back();
    Scope scope = parent;
    scope.kind = Kind::Skipped;
    // A gain track belongs to the element that set it. Were it inherited, an <animate> in a child
    // would change the gain of the parent for the parent's whole time.
    scope.track = -1;
    scope.id = m_xml.attributes().value(QLatin1String("http://www.w3.org/XML/1998/namespace"), QLatin1String("id")).toString();
    const QStringView xmlLang = m_xml.attributes().value(QLatin1String("http://www.w3.org/XML/1998/namespace"),
                                                         QLatin1String("lang"));
    if (!xmlLang.isNull())
        scope.language = xmlLang.trimmed().toString();

    const QStringView ns = m_xml.namespaceUri();
    const QStringView name = m_xml.name();
    if (m_scopes.empty()) {
        if (ns != QLatin1String(DaptNamespace::Tt) || name != u"tt") {
            report(QStringLiteral("This is not a TTML document: its root is <%1> in \"%2\", not <tt> in \"%3\".")
                       .arg(name, ns, QLatin1String(DaptNamespace::Tt)));
            m_xml.raiseError(QStringLiteral("not a TTML document"));
            // The raised error ends the loop in read(), which would then report it a second time.
            // Entering that message here as already given prevents it, so the wording has to match
            // the one in read() exactly.
            m_reported.insert(QStringLiteral("The XML cannot be read past here: not a TTML document; what "
                                             "follows is left out."));
            return;
        }
        scope.kind = Kind::Tt;
        m_scopes.push_back(scope);
        readRoot();
        return;
    }
    const Kind p = parent.kind;
    const bool tt = ns == QLatin1String(DaptNamespace::Tt);
    const bool metadata = ns == QLatin1String(DaptNamespace::Metadata);
    if (p == Kind::Skipped) {
        m_scopes.push_back(scope);
        return;
    }
    if (tt && name == u"head" && p == Kind::Tt)
        scope.kind = Kind::Head;
    else if (tt && name == u"metadata" && p == Kind::Head)
        scope.kind = Kind::Metadata;
    else if (metadata && name == u"agent" && p == Kind::Metadata) {
        scope.kind = Kind::Agent;
        m_agentId = scope.id;
    } else if (metadata && name == u"name" && p == Kind::Agent) {
        scope.kind = Kind::AgentName;
        // Reading the name's text also consumes its end tag, which read() therefore never sees.
        // The push and the direct call of endElement keep the stack level with the reader.
        readAgentName();
        m_scopes.push_back(scope);
        endElement();
        return;
    } else if (tt && name == u"resources" && p == Kind::Head)
        scope.kind = Kind::Resources;
    else if (tt && name == u"styling" && p == Kind::Head)
        scope.kind = Kind::Styling;
    else if (tt && name == u"style" && p == Kind::Styling) {
        scope.kind = Kind::Style;
        if (!scope.id.isEmpty())
            m_styles.insert(scope.id, m_xml.attributes());
    } else if (tt && name == u"body" && p == Kind::Tt) {
        scope.kind = Kind::Body;
        startTimed(scope);
    } else if (tt && name == u"div" && (p == Kind::Body || p == Kind::Div)) {
        scope.kind = Kind::Div;
        // startTimed has to come first: startDiv copies the times and the agent it works out into
        // the new event.
        startTimed(scope);
        startDiv(scope);
    } else if (tt && name == u"p" && p == Kind::Div && !m_events.empty()) {
        scope.kind = Kind::P;
        startTimed(scope);
        startText(scope, parent);
    } else if (tt && name == u"span" && (p == Kind::P || p == Kind::Span)) {
        scope.kind = Kind::Span;
        startTimed(scope);
        startText(scope, parent);
    } else if (tt && name == u"br" && (p == Kind::P || p == Kind::Span)) {
        scope.kind = Kind::Br;
        // A space keeps the words before and after the break apart; cueOf reduces doubled spaces
        // later. The element is not timed itself and passes on what it inherited.
        if (!m_events.empty())
            m_events.back().runs.push_back({QStringLiteral(" "), parent.paragraph, scope.begin, scope.end,
                                            scope.spoken, scope.rate, scope.pitch, scope.agent});
    } else if (tt && name == u"audio" && (p == Kind::P || p == Kind::Span || p == Kind::Div || p == Kind::Resources)) {
        scope.kind = Kind::Audio;
        startTimed(scope);
        startAudio(scope);
    } else if (tt && name == u"source" && p == Kind::Audio) {
        scope.kind = Kind::Source;
        startSource();
    } else if (tt && name == u"data" && (p == Kind::Source || p == Kind::Resources)) {
        scope.kind = Kind::Data;
        startData(scope);
    } else if (tt && name == u"chunk" && p == Kind::Data) {
        scope.kind = Kind::Chunk;
    } else if (tt && (name == u"animate" || name == u"set")
               && (p == Kind::Div || p == Kind::P || p == Kind::Span || p == Kind::Audio)) {
        scope.kind = name == u"set" ? Kind::Set : Kind::Animate;
        startTimed(scope);
        startAnimation(scope, parent);
    }
    // Pushed only now, so that the functions called above still find the parent at the top of the
    // stack.
    m_scopes.push_back(scope);
}

void DaptReader::readRoot()
{
    const QXmlStreamAttributes attributes = m_xml.attributes();
    const QLatin1String parameter(DaptNamespace::Parameter);
    if (!attributes.value(parameter, QLatin1String("frameRate")).isNull()) {
        bool ok = false;
        const int rate = attributes.value(parameter, QLatin1String("frameRate")).toInt(&ok);
        if (ok && rate > 0) {
            m_timeBase.frameRate = rate;
            m_timeBase.frameRateGiven = true;
        } else {
            report(QStringLiteral("ttp:frameRate=\"%1\" is not a whole number of frames a second; 30 are taken.")
                       .arg(attributes.value(parameter, QLatin1String("frameRate"))));
        }
    }
    if (!attributes.value(parameter, QLatin1String("frameRateMultiplier")).isNull()) {
        const QStringList parts = attributes.value(parameter, QLatin1String("frameRateMultiplier")).toString().split(u' ', Qt::SkipEmptyParts);
        bool ok = parts.size() == 2;
        const int numerator = ok ? parts[0].toInt(&ok) : 0;
        const int denominator = ok ? parts[1].toInt(&ok) : 0;
        // Has to be done before the tick rate is set below, since a tick without a rate of its own
        // lasts as long as a frame with the multiplier applied.
        if (ok && numerator > 0 && denominator > 0)
            m_timeBase.frameRate = m_timeBase.frameRate * numerator / denominator;
        else
            report(QStringLiteral("ttp:frameRateMultiplier=\"%1\" is not two whole numbers (\"1000 1001\"); it is "
                                  "not followed.")
                       .arg(attributes.value(parameter, QLatin1String("frameRateMultiplier"))));
    }
    // Without a tick rate of its own, a tick is a frame where frames are
    // given, else a second.
    m_timeBase.tickRate = m_timeBase.frameRateGiven ? m_timeBase.frameRate : 1;
    if (!attributes.value(parameter, QLatin1String("tickRate")).isNull()) {
        bool ok = false;
        const int rate = attributes.value(parameter, QLatin1String("tickRate")).toInt(&ok);
        if (ok && rate > 0) {
            m_timeBase.tickRate = rate;
            m_timeBase.tickRateGiven = true;
        } else {
            report(QStringLiteral("ttp:tickRate=\"%1\" is not a whole number of ticks a second; it is not "
                                  "followed.")
                       .arg(attributes.value(parameter, QLatin1String("tickRate"))));
        }
    }
    const QStringView timeBase = attributes.value(parameter, QLatin1String("timeBase"));
    if (!timeBase.isNull() && timeBase != u"media")
        report(QStringLiteral("ttp:timeBase=\"%1\" is not followed: times are read as times of the video.").arg(timeBase));
}

void DaptReader::readAgentName()
{
    // Taken before the text is read, because reading it moves the reader on and this element's
    // attributes are then no longer the current ones.
    const QString type = m_xml.attributes().value(QLatin1String("type")).toString();
    const QString name = m_xml.readElementText(QXmlStreamReader::IncludeChildElements).simplified();
    // A character's own name ("alias") before the actor's full name.
    if (!m_agentId.isEmpty() && (!m_agentNames.contains(m_agentId) || type == u"alias"))
        m_agentNames.insert(m_agentId, name);
}

// Begin and end count from the parent's begin, the duration from the element's own, and the
// earliest of all ends holds, the parent's included. In a parent that begins at 10 s, begin="2s"
// end="8s" dur="3s" runs from 12 s to the earlier of 18 s and 15 s, so to 15 s.
void DaptReader::startTimed(Scope &scope)
{
    const Scope &parent = m_scopes.back();
    const QXmlStreamAttributes attributes = m_xml.attributes();
    const QStringView container = attributes.value(QLatin1String("timeContainer"));
    if (!container.isNull() && container != u"par")
        report(QStringLiteral("timeContainer=\"%1\" is not followed: children are timed from their parent's "
                              "begin, as DAPT has them.")
                   .arg(container));
    const auto begin = timeAttribute(QStringLiteral("begin"));
    const auto end = timeAttribute(QStringLiteral("end"));
    const auto duration = timeAttribute(QStringLiteral("dur"));
    scope.begin = parent.begin + begin.value_or(milliseconds(0));
    scope.end = parent.end;
    const auto earlier = [&scope](milliseconds at) {
        if (!scope.end || at < *scope.end)
            scope.end = at;
    };
    if (end)
        earlier(parent.begin + *end);
    if (duration)
        earlier(scope.begin + *duration);
    // Keeps begin at or before end for an element that would end before it starts: it gets no
    // length instead of a negative one.
    if (scope.end && *scope.end < scope.begin)
        scope.end = scope.begin;

    const QString speak = styled(DaptNamespace::Audio, QStringLiteral("speak")).trimmed();
    // Silence also clears an inherited rate. A child that says normal, fast or slow again is
    // spoken, while one that says nothing stays silent.
    if (speak == u"none") {
        scope.spoken = false;
        scope.rate = SpeakRate::Default;
    }
    else if (speak == u"normal" || speak == u"fast" || speak == u"slow") {
        scope.spoken = true;
        scope.rate = speak == u"normal" ? SpeakRate::Normal : speak == u"fast" ? SpeakRate::Fast : SpeakRate::Slow;
    } else if (!speak.isEmpty())
        report(QStringLiteral("tta:speak=\"%1\" is none of none, normal, fast and slow; it is not followed.").arg(speak));
    const QString pitch = styled(DaptNamespace::Audio, QStringLiteral("pitch")).trimmed();
    static const QRegularExpression pitchForm(QStringLiteral("^[+-]?\\d+(\\.\\d+)?(%|hz|st)?$"),
                                              QRegularExpression::CaseInsensitiveOption);
    if (pitchForm.match(pitch).hasMatch())
        scope.pitch = pitch;
    else if (!pitch.isEmpty())
        report(QStringLiteral("tta:pitch=\"%1\" is neither a percentage nor a number of hz or st; it is not "
                              "followed.")
                   .arg(pitch));
    const QString agents = attribute(DaptNamespace::Metadata, QStringLiteral("agent")).trimmed();
    if (!agents.isEmpty()) {
        // The attribute may list several agents; the first one counts. An id the head does not
        // define leaves the name empty, and startText then puts the description's own in its
        // place.
        const QString first = agents.section(u' ', 0, 0, QString::SectionSkipEmpty);
        scope.agent = m_agentNames.value(first);
        if (!m_agentNames.contains(first))
            report(QStringLiteral("ttm:agent=\"%1\" names no <ttm:agent> of the head's metadata.").arg(first));
    }
    if (!attributes.value(QLatin1String("animate")).isNull())
        report(QStringLiteral("Animations referred to by an animate attribute are not followed; write <animate> "
                              "inside the element."));
}

void DaptReader::startDiv(Scope &scope)
{
    if (!m_events.empty()) {
        Event &outer = m_events.back();
        if (!outer.container && !outer.runs.empty())
            report(outer.line, QStringLiteral("A <div> that holds other <div> elements is not a description; its "
                                              "own text is left out."));
        outer.container = true;
    }
    // The event has to be on the stack before readMixing runs, which writes into the innermost
    // one. It also has to be pushed after the use of `outer`, since growing the vector may move
    // the outer event.
    Event event;
    event.line = int(m_xml.lineNumber());
    event.begin = scope.begin;
    event.end = scope.end;
    event.agent = scope.agent;
    m_events.push_back(std::move(event));
    readMixing(scope);
}

void DaptReader::startText(Scope &scope, const Scope &parent)
{
    if (m_events.empty())
        return;
    Event &event = m_events.back();
    if (scope.kind == Kind::P) {
        // The index the paragraph is about to get, so it is taken before the push. Spans take over
        // the index of their parent.
        scope.paragraph = int(event.paragraphs.size());
        event.paragraphs.push_back({scope.language, int(m_xml.lineNumber())});
    } else {
        scope.paragraph = parent.paragraph;
    }
    // The agent is normally inherited from the <div> already. It is empty here when there is none,
    // or when ttm:agent named one that is unknown.
    if (scope.agent.isEmpty())
        scope.agent = event.agent;
    readMixing(scope);
}

// tta:gain and tta:pan set on a description's element: the gain lowers the
// programme while the element is active, the pan places the narration.
void DaptReader::readMixing(Scope &scope)
{
    if (m_events.empty())
        return;
    Event &event = m_events.back();
    const auto gain = number(QStringLiteral("gain"), 0, 1000);
    // Each element with a gain gets a track of its own, and programmeGain multiplies them: 0.5 on
    // a <div> and 0.5 on a <p> inside it give 0.25 while both are active.
    if (gain) {
        scope.track = int(event.tracks.size());
        event.tracks.push_back({scope.begin, scope.end, *gain, {}});
    }
    if (const auto pan = number(QStringLiteral("pan"), -1, 1); pan && !event.pan)
        event.pan = pan;
}

void DaptReader::startAudio(Scope &scope)
{
    AudioElement audio;
    audio.line = int(m_xml.lineNumber());
    audio.begin = scope.begin;
    audio.end = scope.end;
    audio.id = scope.id;
    QString why;
    if (const QStringView text = m_xml.attributes().value(QLatin1String("clipBegin")); !text.isNull()) {
        if (const auto time = ReadTime(text, m_timeBase, why))
            audio.clip.clipBegin = *time;
        else
            report(QStringLiteral("The time clipBegin=\"%1\" cannot be read: %2; the clip plays from its start.")
                       .arg(text, why));
    }
    if (const QStringView text = m_xml.attributes().value(QLatin1String("clipEnd")); !text.isNull()) {
        if (const auto time = ReadTime(text, m_timeBase, why))
            audio.clip.clipEnd = *time;
        else
            report(QStringLiteral("The time clipEnd=\"%1\" cannot be read: %2; the clip plays to its end.")
                       .arg(text, why));
    }
    // On a recording the gain belongs to the recording and not to the programme, so it goes into
    // the clip and makes no track.
    if (const auto gain = number(QStringLiteral("gain"), 0, 1000))
        audio.clip.gain = *gain;
    audio.pan = number(QStringLiteral("pan"), -1, 1);
    const QString src = m_xml.attributes().value(QLatin1String("src")).toString().trimmed();
    if (!src.isEmpty())
        audio.sources.push_back({src, m_xml.attributes().value(QLatin1String("type")).toString(), {}, false, audio.line});
    audio.clip.type = m_xml.attributes().value(QLatin1String("type")).toString();
    m_audio = std::move(audio);
}

void DaptReader::startSource()
{
    if (!m_audio)
        return;
    const QString src = m_xml.attributes().value(QLatin1String("src")).toString().trimmed();
    if (!src.isEmpty())
        m_audio->sources.push_back({src, m_xml.attributes().value(QLatin1String("type")).toString(), {}, false,
                                    int(m_xml.lineNumber())});
}

void DaptReader::startData(Scope &scope)
{
    DataElement data;
    data.id = scope.id;
    data.type = m_xml.attributes().value(QLatin1String("type")).toString();
    data.line = int(m_xml.lineNumber());
    const QStringView encoding = m_xml.attributes().value(QLatin1String("encoding"));
    // Without the attribute the data is taken to be base64.
    data.encodingUnknown = !encoding.isNull() && encoding != u"base64";
    if (data.encodingUnknown)
        report(QStringLiteral("Embedded data in encoding=\"%1\" is not read; only base64 is.").arg(encoding));
    m_data = std::move(data);
}

void DaptReader::startAnimation(Scope &scope, const Scope &parent)
{
    if (m_events.empty())
        return;
    const QXmlStreamAttributes attributes = m_xml.attributes();
    if (!attributes.value(QLatin1String(DaptNamespace::Audio), QLatin1String("pan")).isNull())
        report(QStringLiteral("An animated tta:pan is not followed; the narration stays where it was placed."));
    const QString gains = attributes.value(QLatin1String(DaptNamespace::Audio), QLatin1String("gain")).toString();
    if (gains.isEmpty())
        return;
    if (parent.kind == Kind::Audio) {
        report(QStringLiteral("An animated gain on a recording is not followed; its fixed tta:gain is."));
        return;
    }
    Animation animation;
    animation.begin = scope.begin;
    animation.end = scope.end.value_or(scope.begin);
    animation.freeze = attributes.value(QLatin1String("fill")) == u"freeze";
    const QStringView mode = attributes.value(QLatin1String("calcMode"));
    // A <set> holds its value for its whole time, so it is treated as discrete whatever its
    // calcMode.
    animation.discrete = scope.kind == Kind::Set || mode == u"discrete";
    if (!mode.isNull() && mode != u"linear" && mode != u"discrete")
        report(QStringLiteral("calcMode=\"%1\" is not followed; the gain changes linearly.").arg(mode));
    if (!attributes.value(QLatin1String("keySplines")).isNull())
        report(QStringLiteral("keySplines are not followed; the gain changes linearly."));
    bool ok = true;
    for (const QString &value : gains.split(u';')) {
        const double gain = value.trimmed().toDouble(&ok);
        if (!ok || gain < 0 || gain > 1000)
            break;
        animation.values.push_back(gain);
    }
    if (!ok) {
        report(QStringLiteral("tta:gain=\"%1\" is not a list of numbers (\"1;0.3\"); the animation is not "
                              "followed.")
                   .arg(gains));
        return;
    }
    for (const QString &key : attributes.value(QLatin1String("keyTimes")).toString().split(u';', Qt::SkipEmptyParts))
        animation.keyTimes.push_back(key.trimmed().toDouble());
    if (!animation.keyTimes.empty() && animation.keyTimes.size() != animation.values.size()) {
        report(QStringLiteral("keyTimes do not pair with the gain values; they are not followed."));
        animation.keyTimes.clear();
    }
    if (!scope.end)
        report(QStringLiteral("An animation without an end, in an element without one, is not followed."));
    Event &event = m_events.back();
    // An element without a gain of its own gets a track that starts from 1. Its index goes into
    // the entry on the stack, as `parent` is only a copy; a second <animate> in the same element
    // then finds the track and joins it.
    if (parent.track < 0) {
        m_scopes.back().track = int(event.tracks.size());
        event.tracks.push_back({parent.begin, parent.end, 1, {}});
    }
    if (scope.end)
        event.tracks[std::size_t(m_scopes.back().track)].animations.push_back(std::move(animation));
}

// May run several times for one element, as comments or children split its text, so data and runs
// are collected piece by piece until the end tag.
void DaptReader::characters()
{
    if (m_scopes.empty())
        return;
    const Scope &scope = m_scopes.back();
    if (scope.kind == Kind::Data || scope.kind == Kind::Chunk) {
        if (!m_data || m_data->tooLarge || m_data->encodingUnknown)
            return;
        const QStringView text = m_xml.text().trimmed();
        bool isNumber = false;
        // sizeof counts the closing zero of the mark, hence the - 1. Text that only resembles a
        // mark, without a number or with one past the list, is taken as ordinary data and fails in
        // the decoder, as '-' is not in the alphabet.
        const qsizetype lifted =
            text.startsWith(QLatin1String(LiftedMark)) ? text.mid(qsizetype(sizeof LiftedMark) - 1).toLongLong(&isNumber) : -1;
        if (isNumber && lifted >= 0 && lifted < qsizetype(m_lifted.texts.size())) {
            const LiftedText &piece = m_lifted.texts[std::size_t(lifted)];
            // Remembered even when the text is copied below, because endData releases the pages of
            // every piece.
            m_data->lifted.push_back(piece.text);
            if (m_data->base64.isEmpty() && piece.lineBreaks == 0) {
                // Read where it lies; the document outlives the reading.
                const QByteArrayView base64 = piece.text.trimmed();
                m_data->base64 = QByteArray::fromRawData(base64.data(), base64.size());
            } else {
                // A further piece, or one with line breaks, needs memory of its own. Appending to
                // bytes that are only borrowed copies them first, so the document is not written
                // to.
                m_data->base64.append(piece.text);
                m_data->base64.removeIf(IsSpace);
            }
        } else {
            // A character beyond ASCII becomes '!', which is not base64, so the decoder refuses
            // the text. Cutting it to a byte could make it pass: U+0141 would turn into 'A'.
            for (const QChar c : m_xml.text()) {
                if (!c.isSpace())
                    m_data->base64.append(char(c.unicode() < 128 ? c.unicode() : '!'));
            }
        }
        // Four characters carry three bytes, so the size is known before decoding. It is taken
        // over all the pieces so far, which makes many small chunks count together; once over the
        // limit, the text is dropped and later pieces are ignored.
        if (m_data->base64.size() / 4 * 3 > DaptEmbeddedClipLimit) {
            m_data->tooLarge = true;
            m_data->base64 = QByteArray();
            report(m_data->line, QStringLiteral("A recording embedded here is larger than %1 MB; it is not read.")
                                     .arg(DaptEmbeddedClipLimit / (1024 * 1024)));
        }
        return;
    }
    // Text elsewhere, such as the indentation between elements, is not part of a description.
    if ((scope.kind != Kind::P && scope.kind != Kind::Span) || m_events.empty())
        return;
    m_events.back().runs.push_back({m_xml.text().toString(), scope.paragraph, scope.begin, scope.end, scope.spoken,
                                    scope.rate, scope.pitch, scope.agent});
}

void DaptReader::endElement()
{
    if (m_scopes.empty())
        return;
    // Copied and taken off before the end functions run, so that endData and endAudio find the
    // parent at the top of the stack.
    const Scope scope = m_scopes.back();
    m_scopes.pop_back();
    switch (scope.kind) {
    case Kind::Div:
        endEvent();
        break;
    case Kind::Audio:
        endAudio();
        break;
    case Kind::Data:
        endData();
        break;
    case Kind::Agent:
        m_agentId.clear();
        break;
    default:
        break;
    }
}

void DaptReader::endData()
{
    if (!m_data)
        return;
    DataElement data = std::move(*m_data);
    m_data.reset();
    // Whatever becomes of it, its text in the document is read no more.
    const auto release = qScopeGuard([this, &data] {
        // The order matters: base64 may point into the very pages that are released next. The
        // guard runs on each return below, so text that was too large or could not be decoded is
        // given back too.
        if (m_release) {
            data.base64 = QByteArray();
            for (const QByteArrayView text : data.lifted)
                ReleasePages(text);
        }
    });
    if (data.tooLarge || data.encodingUnknown)
        return;
    std::optional<QByteArray> decoded = DecodePaddedBase64(data.base64);
    if (!decoded) {
        // Spaces inside lifted text are left in it until now.
        data.base64.removeIf(IsSpace);
        // Takes what the fast decoder leaves, such as text without padding. The option makes a
        // wrong character an error; by default Qt passes over it and decodes the rest.
        if (const auto byQt = QByteArray::fromBase64Encoding(data.base64, QByteArray::AbortOnBase64DecodingErrors))
            decoded = *byQt;
    }
    if (!decoded) {
        report(data.line, QStringLiteral("Embedded data here is not base64; it is not read."));
        return;
    }
    ClipSource source{QString(), data.type, *decoded, true, data.line};
    const Kind parent = m_scopes.empty() ? Kind::Skipped : m_scopes.back().kind;
    // Data directly under resources is kept by its id for a later src="#id"; without an id nothing
    // can refer to it and it is dropped. Data in a source joins the open <audio> element instead.
    if (parent == Kind::Resources) {
        if (!data.id.isEmpty())
            m_resources.insert(data.id, std::move(source));
    } else if (m_audio) {
        if (source.type.isEmpty())
            source.type = m_audio->clip.type;
        m_audio->sources.push_back(std::move(source));
    }
}

void DaptReader::endAudio()
{
    if (!m_audio)
        return;
    AudioElement audio = std::move(*m_audio);
    m_audio.reset();
    const Kind parent = m_scopes.empty() ? Kind::Skipped : m_scopes.back().kind;
    if (parent == Kind::Resources) {
        // <audio xml:id="a1" type="audio/wave"><source><data>UklGR...</data></source></audio>
        for (ClipSource &source : audio.sources) {
            if (source.embedded && !audio.id.isEmpty()) {
                if (source.type.isEmpty())
                    source.type = audio.clip.type;
                m_resources.insert(audio.id, std::move(source));
                break;
            }
        }
        return;
    }
    if (m_events.empty())
        return;
    Event &event = m_events.back();
    CueClip clip = resolve(audio);
    if (!clip.present())
        return;
    // The first recording that can be played stays. One that resolve found nothing for does not
    // take the place, so a later <audio> element may still fill it.
    if (event.clip.present()) {
        report(audio.line, QStringLiteral("A description plays one recording; this further one is left out."));
        return;
    }
    event.clip = std::move(clip);
    event.clipAt = audio.begin;
    event.clipUntil = audio.end;
    if (audio.pan)
        event.pan = audio.pan;
}

std::optional<QString> DaptReader::clipPath(const ClipSource &source)
{
    // The scheme needs a letter first and a colon after letters, digits, '+', '.' or '-', so
    // "take-1:2.wav" counts as a URL too.
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*:"));
    const auto refuse = [&](const QString &why) {
        report(source.line, QStringLiteral("The recording \"%1\" is not played: %2.").arg(source.src, why));
        return std::nullopt;
    };
    if (scheme.match(source.src).hasMatch() || source.src.startsWith(u"//"))
        return refuse(QStringLiteral("only a file beside the document or in a folder below it is played, never "
                                     "a URL"));
    // The fragment is cut off before the percent signs are decoded, so a "%23" in a file name
    // survives as '#'. Decoding comes before the checks, which thus see the name that will be
    // opened.
    const QString relative = QUrl::fromPercentEncoding(source.src.section(u'#', 0, 0).toUtf8());
    if (relative.startsWith(u'/') || relative.contains(u'\\') || relative.contains(QChar(0)))
        return refuse(QStringLiteral("only a file beside the document or in a folder below it is played, never "
                                     "an absolute path"));
    const QString folder = QDir::cleanPath(m_folder);
    // Resolves "." and ".." by text alone. In /scripts/film, "a/../b%201.wav" becomes
    // /scripts/film/b 1.wav, while "../other.wav" becomes /scripts/other.wav and is refused. The
    // '/' in the comparison keeps /scripts/film2 from passing as a part of /scripts/film.
    const QString path = QDir::cleanPath(folder + u'/' + relative);
    if (!path.startsWith(folder + u'/'))
        return refuse(QStringLiteral("it lies outside the document's folder"));
    const QFileInfo file(path);
    if (!file.exists())
        return refuse(QStringLiteral("there is no such file beside the document"));
    // A link inside the folder may still point out of it.
    const QString real = file.canonicalFilePath();
    // The folder is resolved as well, since it may itself be reached through a link; comparing a
    // resolved file with an unresolved folder would refuse every recording there.
    const QString realFolder = QFileInfo(folder).canonicalFilePath();
    if (!real.startsWith(realFolder + u'/'))
        return refuse(QStringLiteral("it is a link to a file outside the document's folder"));
    if (!QFileInfo(real).isFile())
        return refuse(QStringLiteral("it is not a regular file"));
    return path;
}

CueClip DaptReader::resolve(const AudioElement &audio)
{
    if (audio.sources.empty()) {
        report(audio.line, QStringLiteral("An <audio> element names no recording (no src, <source> or <data>)."));
        return {};
    }
    // The first source that can be played, as a player that plays any
    // format takes it.
    for (const ClipSource &source : audio.sources) {
        // A fresh copy for each source, so the type of one that could not be used does not stick
        // to the next. The source's own type goes before the element's, and a resource's is used
        // only if both are empty.
        CueClip clip = audio.clip;
        if (!source.type.isEmpty())
            clip.type = source.type;
        if (source.embedded) {
            clip.data = source.data;
            return clip;
        }
        if (source.src.startsWith(u'#')) {
            const auto resource = m_resources.constFind(source.src.mid(1));
            if (resource == m_resources.cend()) {
                report(source.line, QStringLiteral("src=\"%1\" names no embedded recording in the head's "
                                                   "resources.")
                                        .arg(source.src));
                // A source that fails is reported and the next one is tried, so a recording can be
                // found and a problem listed at once.
                continue;
            }
            clip.data = resource->data;
            if (clip.type.isEmpty())
                clip.type = resource->type;
            return clip;
        }
        if (const auto path = clipPath(source)) {
            clip.path = *path;
            return clip;
        }
    }
    return {};
}

std::vector<GainPoint> DaptReader::programmeGain(const Event &event, milliseconds until) const
{
    if (event.tracks.empty())
        return {};
    std::vector<milliseconds> moments{event.begin, until};
    for (const GainTrack &track : event.tracks) {
        moments.push_back(track.begin);
        if (track.end)
            moments.push_back(*track.end);
        for (const Animation &animation : track.animations) {
            moments.push_back(animation.begin);
            moments.push_back(animation.end);
            for (const double key : animation.keyTimes)
                moments.push_back(animation.begin
                                  + milliseconds(std::llround(key * double((animation.end - animation.begin).count()))));
        }
    }
    // Sorted and without duplicates, so that the points come out in order of time and each moment
    // is looked at once.
    std::sort(moments.begin(), moments.end());
    moments.erase(std::unique(moments.begin(), moments.end()), moments.end());
    const auto gainAt = [&](milliseconds at, bool left) {
        double gain = 1;
        for (const GainTrack &track : event.tracks)
            gain *= track.valueAt(at, left);
        return gain;
    };
    std::vector<GainPoint> points;
    const auto add = [&points](milliseconds at, double gain) {
        if (!points.empty() && points.back().at == at && points.back().gain == gain)
            return;
        // A flat stretch needs only its ends.
        if (points.size() >= 2 && points.back().gain == gain && points[points.size() - 2].gain == gain
            && points[points.size() - 2].at < points.back().at)
            points.back().at = at;
        else
            points.push_back({at, gain});
    };
    // Inside the description both sides of a moment are added, first the value before it. At the
    // begin only the value from there on counts and at the end only the one up to there. Elements
    // may begin or end outside this span, and those moments are passed over.
    for (const milliseconds at : moments) {
        if (at < event.begin || at > until)
            continue;
        if (at > event.begin)
            add(at, gainAt(at, true));
        if (at < until)
            add(at, gainAt(at, false));
    }
    return points;
}

TimedCue DaptReader::cueOf(const Event &event)
{
    TimedCue cue;
    cue.line = event.line;
    // Original and translation side by side: the voice speaks one
    // language, the one the first paragraph is in.
    QString language = event.paragraphs.empty() ? QString() : event.paragraphs.front().language;
    for (const Paragraph &paragraph : event.paragraphs) {
        if (paragraph.language != language) {
            report(paragraph.line, QStringLiteral("A description holds text in more than one language; only the "
                                                  "text in the first paragraph's language is spoken."));
            break;
        }
    }
    std::optional<milliseconds> start;
    std::optional<milliseconds> end;
    bool anySpoken = false;
    bool anySilent = false;
    const TextRun *first = nullptr;
    int paragraph = -1;
    QString text;
    for (const TextRun &run : event.runs) {
        // Runs in another language than the first paragraph's leave no trace: neither their words
        // nor their times nor their agent reach the cue.
        if (run.paragraph < 0 || event.paragraphs[std::size_t(run.paragraph)].language != language)
            continue;
        // Two paragraphs would otherwise run together, the last word of one with the first of the
        // next.
        if (paragraph >= 0 && run.paragraph != paragraph)
            text += u' ';
        paragraph = run.paragraph;
        text += run.text;
        // Blank text, such as the line break between two spans, must not set the times, the agent
        // or the silence of the cue. Its spaces are already in the text by now.
        if (run.text.trimmed().isEmpty())
            continue;
        if (!first)
            first = &run;
        // The cue spans from the earliest begin to the latest known end of the runs with words in
        // them.
        start = start ? std::min(*start, run.begin) : run.begin;
        if (run.end)
            end = end ? std::max(*end, *run.end) : *run.end;
        (run.spoken ? anySpoken : anySilent) = true;
    }
    cue.text = text.simplified();
    // "und" says the language is not known: the voice's own then.
    cue.language = language.compare(u"und", Qt::CaseInsensitive) == 0 ? QString() : language;
    cue.agent = first ? first->agent : event.agent;
    if (first) {
        cue.rate = first->rate;
        cue.pitch = first->pitch;
    }
    // Silent only when text was found and all of it is marked so. A description without words, a
    // recording alone for example, counts as spoken.
    cue.spoken = anySpoken || !anySilent;
    if (anySpoken && anySilent)
        report(event.line, QStringLiteral("Part of a description is marked tta:speak=\"none\"; the player speaks "
                                          "all of it."));
    if (event.clip.present()) {
        cue.clip = event.clip;
        // Both times are replaced, even by an absent end: the text's end must not cut a recording
        // off, and the description's own end is used next.
        start = event.clipAt;
        end = event.clipUntil;
    }
    cue.start = start.value_or(event.begin);
    // An end still unknown is filled in once every cue is read.
    cue.end = end ? *end : event.end ? *event.end : milliseconds(-1);
    cue.pan = event.pan.value_or(0);
    // The gain runs to the end of the description itself, which may lie after that of its text.
    // Without one it runs to the end of the cue, where the -1 of an unknown end gives way to the
    // start.
    const milliseconds until = event.end ? *event.end : std::max(cue.start, cue.end);
    cue.programmeGain = programmeGain(event, until);
    return cue;
}

void DaptReader::endEvent()
{
    // Taken off the stack in any case, also for a container, so that the <div> around it becomes
    // the current one again.
    Event event = std::move(m_events.back());
    m_events.pop_back();
    if (event.container)
        return;
    // A gain alone is enough for a cue, since the programme still has to be lowered for that time.
    TimedCue cue = cueOf(event);
    // An empty description keeps a place for one yet to be written.
    if (cue.text.isEmpty() && !cue.clip.present() && cue.programmeGain.empty())
        return;
    m_script.cues.push_back(std::move(cue));
}

} // namespace

bool HasTtmlRoot(QByteArrayView text)
{
    // Fed a piece at a time: the reader decodes all it is given at once,
    // and the root lies at the start of a document of any length.
    constexpr qsizetype Piece = 64 * 1024;
    QXmlStreamReader xml;
    xml.setEntityExpansionLimit(EntityExpansionLimit);
    qsizetype fed = 0;
    for (;;) {
        // The first call has no data yet and reports a premature end, which is what asks for a
        // piece. The same answer after the last piece means that the text ended before any
        // element, so an empty text gives false.
        const QXmlStreamReader::TokenType token = xml.readNext();
        if (token == QXmlStreamReader::StartElement)
            return xml.name() == u"tt" && xml.namespaceUri() == QLatin1String(DaptNamespace::Tt);
        if (token == QXmlStreamReader::Invalid && xml.error() == QXmlStreamReader::PrematureEndOfDocumentError
            && fed < text.size()) {
            const qsizetype size = qMin(Piece, text.size() - fed);
            xml.addData(QByteArray::fromRawData(text.data() + fed, size));
            fed += size;
            continue;
        }
        // Any other error before the root, as in a plain text script, ends the search at once
        // without feeding the rest.
        if (xml.atEnd() || token == QXmlStreamReader::Invalid)
            return false;
    }
}

TimedScript ReadDapt(QByteArrayView bytes, const QString &documentPath)
{
    return DaptReader(bytes, documentPath).read();
}

// Afterwards the long embedded texts in `bytes` can no longer be read, as whole pages of them are
// gone. The cues stay valid because their recordings are decoded copies.
TimedScript ReadDaptReleasing(QByteArray &bytes, const QString &documentPath)
{
    // Shared bytes would be taken from their other holders too.
    if (!bytes.isDetached())
        return ReadDapt(bytes, documentPath);
    return DaptReader(bytes, documentPath, true).read();
}
