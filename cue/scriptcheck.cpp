/*
 * Dry-runs a script of spoken cues and turns what would go wrong into sentences with line numbers.
 * Script text is loaded into a CueList, or cues already read are put there, and the list is played
 * through the cue clock with a voice that merely records; this yields the cues and their due
 * times, which the checks of file order and speaking time then compare. Overlap with dialogue is a
 * separate pass over a filled ScriptCheck, and CheckTimedCues does without the clock. The checks
 * append to one problem list, which is sorted by line after them, and CheckReport writes the
 * result out as text.
 */
#include "cue/scriptcheck.h"

#include "base/error.h"
#include "cue/cueclock.h"
#include "cue/cueline.h"
#include "cue/cuelist.h"
#include "cue/cuespeaker.h"
#include "cue/scriptloader.h"

#include <algorithm>
#include <utility>

using namespace std::chrono;

namespace {

// Stands where the voice stands and keeps what the clock hands it.
class Listener : public CueSpeaker
{
public:
    void prepare() override {}
    // Returns a new number for each cue, counting from 1, without waiting or making a sound. The
    // text stays until take() fetches it or the next call replaces it.
    std::optional<int> speak(const QString &text, int) override
    {
        m_text = text;
        return ++m_count;
    }
    // Empties the text as it hands it over, so a cue that the clock passes without calling speak()
    // cannot be given the words of the one before.
    QString take() { return std::exchange(m_text, QString()); }

private:
    QString m_text;
    int m_count = 0;
};

// The length of "[00:01.26]", the head of a cue line.
constexpr qsizetype HeadLength = 10;

// A part of a line in quotes, cut short as the player cuts the values its
// errors quote: a line of megabytes would make a sentence no one can read.
QString Quoted(QByteArrayView text)
{
    constexpr qsizetype limit = 40;
    // A character takes at most four bytes in UTF-8, so 160 bytes are enough for the 40 that are
    // kept, and a huge line is not decoded in full.
    QString quoted = QString::fromLocal8Bit(text.first(qMin(text.size(), 4 * limit)));
    if (quoted.size() > limit || text.size() > 4 * limit) {
        qsizetype cut = qMin(quoted.size(), limit);
        // An emoji takes two QChars. If the cut falls between them the first half goes too,
        // leaving 39 before the ellipsis.
        if (cut > 0 && quoted.at(cut - 1).isHighSurrogate())
            --cut;
        quoted.truncate(cut);
        quoted += QChar(0x2026);
    }
    return u'"' + quoted + u'"';
}

// One decimal, for lengths of time: 2400 ms gives "2.4". Moments in the script go through
// SecondsText, with three.
QString Duration(milliseconds time)
{
    return QString::number(double(time.count()) / 1000, 'f', 1);
}

// Where the line of the line format that is the list's head falls due, and
// what is amiss with its head, before the clock takes it.
std::optional<milliseconds> LineDue(QByteArrayView line, int number, std::vector<ScriptProblem> &problems)
{
    CueTime time;
    try {
        time = ReadCueTime(line);
    } catch (const Error &) {
        return std::nullopt; // the clock reports it
    }
    // "[0:01.05]text": the player still cuts 10 characters off for the head.
    const qsizetype headEnd = line.indexOf(']') + 1;
    // In "[0:01.05]text" the bracket is at index 8, so headEnd is 9. Ten characters then take the
    // "t" as well and "ext" is left to speak. The time itself was readable, so a due time is still
    // returned.
    if (headEnd != HeadLength) {
        const QByteArrayView head = line.first(headEnd > 0 ? headEnd : qMin(line.size(), HeadLength));
        problems.push_back({number, QStringLiteral("The time head %1 is %2 characters long, not %3; the player "
                                                   "takes the first %3 characters of the line for the head, so "
                                                   "it speaks %4.")
                                        .arg(Quoted(head))
                                        .arg(head.size())
                                        .arg(HeadLength)
                                        .arg(Quoted(CueText(line)))});
    }
    // Widened before the multiplication, so the product is computed in 64 bits; 2 minutes and 5
    // seconds give 125 s.
    return seconds(qint64(time.minutes) * 60 + time.seconds);
}

// Runs the list through the cue clock, from the video's start, as fast as the
// clock lets it. Returns when each cue fell due by its own time, beside
// check.cues.
std::vector<milliseconds> Play(CueList &list, ScriptCheck &check)
{
    Listener voice;
    std::vector<milliseconds> dues;
    // Carried on from cue to cue and not set back: after a line due at 10 s, one due at 5 s starts
    // at 10 s as well.
    milliseconds position{0};
    int linesTaken = 0;
    std::optional<milliseconds> latestDue;
    int latestLine = 0;
    while (list.count() > 0) {
        CheckedCue cue;
        std::optional<TimedCue> read;
        std::optional<milliseconds> due;
        const bool lineFormat = !list.timed();
        // A cue not to be spoken passes the clock unspoken; it is listed
        // with its text all the same.
        std::optional<QString> unspoken;
        // The head is looked at before the first tick, because the clock takes it off the list.
        // The copy in read outlives that.
        if (const TimedCue *timed = list.timedHead()) {
            read = *timed;
            cue.line = timed->line;
            cue.end = timed->end;
            cue.voiced = timed->spoken && !timed->clip.present();
            due = timed->start;
            if (!timed->spoken)
                unspoken = timed->text;
        } else {
            cue.line = ++linesTaken;
            due = LineDue(list.head(), cue.line, check.problems);
        }
        CueTick tick = TickCueClock(list, position, voice);
        // The wait the clock asks for is added to the position instead of being slept through,
        // until the cue is handed over or fails.
        while (tick.untilDue) {
            position += *tick.untilDue;
            tick = TickCueClock(list, position, voice);
        }
        // A failed line gets no entry in cues or dues, which keeps the two in step. Leaving here
        // also protects the code below, which dereferences due: LineDue leaves it empty when the
        // time cannot be read.
        if (tick.failure) {
            check.problems.push_back({cue.line, QStringLiteral("The time cannot be read (%1); the player reports "
                                                               "this and skips the line.")
                                                    .arg(*tick.failure)});
            continue;
        }
        cue.start = position;
        cue.text = unspoken ? *unspoken : voice.take();
        if (cue.end && *cue.end < *due) {
            check.problems.push_back(
                {cue.line, QStringLiteral("This cue ends at %1, before it starts at %2; the player speaks it at its "
                                          "start, as a cue without an end time.")
                               .arg(SecondsText(*cue.end), SecondsText(*due))});
        }
        // Compares the times written in the file, since the starts have already been pushed into
        // order by the position. Timed scripts are left to CheckFileOrder.
        if (lineFormat && latestDue && *due < *latestDue) {
            check.problems.push_back(
                {cue.line, QStringLiteral("This line is due at %1, but line %2 before it is due later, at %3; the "
                                          "player keeps the order of the file and speaks this line right after "
                                          "that one, at %4.")
                               .arg(SecondsText(*due), QString::number(latestLine), SecondsText(*latestDue),
                                    SecondsText(cue.start))});
        }
        // Holds the greatest due time so far, not the last one: with lines due at 10, 5 and 7 s,
        // the second and third are both reported against the first.
        if (!latestDue || *due > *latestDue) {
            latestDue = due;
            latestLine = cue.line;
        }
        // Pushed together, so that one index means the same cue in dues, check.cues and, for a
        // timed script, check.timed. CheckSpeakingTimes relies on it.
        dues.push_back(*due);
        check.cues.push_back(std::move(cue));
        if (read)
            check.timed.push_back(std::move(*read));
    }
    return dues;
}

// A timed script's cues are spoken by start, whatever the file's order.
void CheckFileOrder(ScriptCheck &check)
{
    // Sorting pointers leaves check.cues in spoken order. They stay valid because this function
    // adds to the problems and not to the cues.
    std::vector<const CheckedCue *> byLine;
    for (const CheckedCue &cue : check.cues)
        byLine.push_back(&cue);
    std::sort(byLine.begin(), byLine.end(), [](const CheckedCue *a, const CheckedCue *b) { return a->line < b->line; });
    const CheckedCue *latest = nullptr;
    for (const CheckedCue *cue : byLine) {
        if (latest && cue->start < latest->start) {
            check.problems.push_back(
                {cue->line, QStringLiteral("This cue starts at %1, before the cue at line %2 above it, at %3; the "
                                           "player speaks cues in the order of their start times, so this one "
                                           "comes first.")
                                .arg(SecondsText(cue->start), QString::number(latest->line),
                                     SecondsText(latest->start))});
        }
        if (!latest || cue->start > latest->start)
            latest = cue;
    }
}

// The end the player keeps to: none for a cue that ends before it is due.
std::optional<milliseconds> KeptEnd(const CheckedCue &cue, milliseconds due)
{
    // An end equal to the due time is kept. For a cue due at 5 s, an end of 4 s is dropped and one
    // of 5 s stands.
    return cue.end && *cue.end >= due ? cue.end : std::nullopt;
}

// Text of nothing but blanks counts as silent, and so does a cue that is not voiced, whatever its
// text.
bool IsSilent(const CheckedCue &cue)
{
    return !cue.voiced || cue.text.trimmed().isEmpty();
}

// The video ends, and the clock stops with it.
bool AfterVideo(const CheckedCue &cue, std::optional<milliseconds> videoLength)
{
    // A cue that starts exactly at the end does not count as after it, and with an unknown length
    // no cue does.
    return videoLength && cue.start > *videoLength;
}

// Reports at most one problem a cue. dues must run beside check.cues, index for index, and the
// cues must be in spoken order, since the search for the next one goes forward.
void CheckSpeakingTimes(ScriptCheck &check, const std::vector<milliseconds> &dues,
                        std::optional<milliseconds> videoLength)
{
    const std::vector<CheckedCue> &cues = check.cues;
    for (std::size_t i = 0; i < cues.size(); ++i) {
        const CheckedCue &cue = cues[i];
        if (AfterVideo(cue, videoLength)) {
            check.problems.push_back({cue.line, QStringLiteral("This cue is due at %1, after the video ends at "
                                                               "%2; it is never spoken.")
                                                    .arg(SecondsText(cue.start), SecondsText(*videoLength))});
            continue;
        }
        // Comes before the test for silence, so that a cue which is not meant for the voice is not
        // reported for having no text.
        if (!cue.voiced)
            continue;
        if (IsSilent(cue)) {
            check.problems.push_back({cue.line, QStringLiteral("The cue has no text; nothing is spoken.")});
            continue;
        }
        // Silent cues in between take no speaking time, so the overrun is measured against the
        // next cue that is spoken.
        std::size_t next = i + 1;
        while (next < cues.size() && IsSilent(cues[next]))
            ++next;
        const std::optional<milliseconds> end = KeptEnd(cue, dues[i]);
        const milliseconds speaking = SpeakingTime(cue.text);
        // Nine words take 3 s, so a cue at 10 s finishes at 13 s. With the next cue at 12 s and no
        // end time, it runs 1.0 s into that one.
        const milliseconds finish = cue.start + speaking;
        const QString estimate = QStringLiteral("At %1 words a minute this cue takes about %2 s to speak")
                                     .arg(CheckWordsPerMinute)
                                     .arg(Duration(speaking));
        // A line held back is reported as out of order already.
        if (next < cues.size() && dues[next] == cues[next].start && finish > cues[next].start
            && (!end || cues[next].start <= *end)) {
            check.problems.push_back(
                {cue.line, estimate
                               + QStringLiteral(" and runs %1 s into the next cue (line %2, at %3), which waits "
                                                "until it ends.")
                                     .arg(Duration(finish - cues[next].start), QString::number(cues[next].line),
                                          SecondsText(cues[next].start))});
        } else if (end && finish > *end) {
            check.problems.push_back({cue.line, estimate
                                                    + QStringLiteral(" and runs %1 s past its end time, %2.")
                                                          .arg(Duration(finish - *end), SecondsText(*end))});
        }
    }
}

QString Counted(std::size_t count, const QString &one, const QString &many)
{
    return QString::number(count) + u' ' + (count == 1 ? one : many);
}

// A cue's text on one field of a tab-separated line: a backslash, a tab or a
// line break would split or shift the fields.
QString Escaped(const QString &text)
{
    QString escaped;
    escaped.reserve(text.size());
    for (const QChar c : text) {
        const char16_t code = c.unicode();
        if (code == u'\\')
            escaped += QStringLiteral("\\\\");
        else if (code == u'\t')
            escaped += QStringLiteral("\\t");
        else if (code == u'\n')
            escaped += QStringLiteral("\\n");
        else if (code == u'\r')
            escaped += QStringLiteral("\\r");
        else if (code < 0x20 || (code >= 0x7F && code < 0xA0) || code == 0x2028 || code == 0x2029)
            escaped += QStringLiteral("\\u%1").arg(uint(code), 4, 16, QLatin1Char('0'));
        else
            escaped += c;
    }
    return escaped;
}

// The list read, played through the cue clock and checked.
void CheckList(ScriptCheck &check, CueList &list, std::optional<milliseconds> videoLength)
{
    // Must come first, as it fills the cues that both checks read.
    const std::vector<milliseconds> dues = Play(list, check);
    if (check.format != ScriptFormat::Lines)
        CheckFileOrder(check);
    CheckSpeakingTimes(check, dues, videoLength);
    // Stable, so problems of the same line stay in the order they were found, those from loading
    // first.
    std::stable_sort(check.problems.begin(), check.problems.end(),
                     [](const ScriptProblem &a, const ScriptProblem &b) { return a.line < b.line; });
}

} // namespace

ScriptCheck CheckScript(QByteArray text, const QString &fileName, std::optional<milliseconds> videoLength)
{
    ScriptCheck check;
    // The format is detected before the text is moved into the loader below.
    check.format = DetectScriptFormat(text, fileName);
    CueList list;
    // Assigns the list of problems, so it has to run before the checks, which append to it.
    check.problems = LoadScriptText(list, std::move(text), fileName);
    CheckList(check, list, videoLength);
    return check;
}

ScriptCheck CheckTimedScript(std::vector<TimedCue> cues, ScriptFormat format, std::optional<milliseconds> videoLength)
{
    ScriptCheck check;
    check.format = format;
    CueList list;
    list.setTimedCues(std::move(cues));
    CheckList(check, list, videoLength);
    return check;
}

void CheckOverDialogue(ScriptCheck &check, const std::vector<DialogueStretch> &dialogue)
{
    for (const CheckedCue &cue : check.cues) {
        if (IsSilent(cue))
            continue;
        const milliseconds finish = cue.start + SpeakingTime(cue.text);
        // Finds the first stretch that ends after the cue starts; one that ends at that very
        // moment is passed over. The binary search needs the ends in ascending order.
        auto stretch = std::upper_bound(dialogue.begin(), dialogue.end(), cue.start,
                                        [](milliseconds time, const DialogueStretch &s) { return time < s.end; });
        milliseconds over{0};
        std::optional<milliseconds> from;
        for (; stretch != dialogue.end() && stretch->start < finish; ++stretch) {
            if (!from)
                from = std::max(cue.start, stretch->start);
            // Adds up the shared part of each stretch. A cue from 10 to 13 s over dialogue at 9 to
            // 10.2 s and 12.5 to 15 s gives 0.2 + 0.5 = 0.7 s, from 10 s.
            over += std::min(finish, stretch->end) - std::max(cue.start, stretch->start);
        }
        if (over > DialogueTolerance) {
            check.problems.push_back({cue.line, QStringLiteral("This cue is spoken over %1 s of dialogue in the "
                                                               "programme (from %2).")
                                                    .arg(Duration(over), SecondsText(*from))});
        }
    }
    // Sorted again, because these problems were appended behind a list that may already have been
    // in order.
    std::stable_sort(check.problems.begin(), check.problems.end(),
                     [](const ScriptProblem &a, const ScriptProblem &b) { return a.line < b.line; });
}

std::vector<ScriptProblem> CheckTimedCues(const std::vector<TimedCue> &cues, std::optional<milliseconds> videoLength,
                                          const std::vector<DialogueStretch> &dialogue)
{
    ScriptCheck check;
    std::vector<milliseconds> dues;
    for (const TimedCue &cue : cues) {
        check.cues.push_back({cue.start, cue.end, cue.text, cue.line});
        // Without the clock a cue is due at its own start, so none counts as held back. The cues
        // must therefore come sorted by start.
        dues.push_back(cue.start);
    }
    CheckSpeakingTimes(check, dues, videoLength);
    CheckOverDialogue(check, dialogue);
    return check.problems;
}

QString CheckReport(const ScriptCheck &check, const QString &name)
{
    QString report;
    for (const CheckedCue &cue : check.cues) {
        // A cue without an end leaves its field empty but keeps both tabs, so the text is in the
        // third field throughout.
        report += SecondsText(cue.start) + u'\t' + (cue.end ? SecondsText(*cue.end) : QString()) + u'\t'
            + Escaped(cue.text) + u'\n';
    }
    report += u'\n';
    for (const ScriptProblem &problem : check.problems)
        report += QStringLiteral("%1:%2: %3\n").arg(name).arg(problem.line).arg(problem.message);
    const QString problems = check.problems.empty() ? QStringLiteral("no problems")
                                                    : Counted(check.problems.size(), QStringLiteral("problem"),
                                                              QStringLiteral("problems"));
    report += QStringLiteral("%1: %2, %3, %4.\n")
                  .arg(name, check.source.isEmpty() ? ScriptFormatName(check.format) : check.source,
                       Counted(check.cues.size(), QStringLiteral("cue"), QStringLiteral("cues")), problems);
    return report;
}

// Counts words as it passes over the text once. "Anna – left" has two, since the dash holds no
// letter or digit, and takes 2 * 60000 / 180 = 666 ms, rounded down.
milliseconds SpeakingTime(QStringView text)
{
    qint64 words = 0;
    bool inWord = false;
    bool spoken = false;
    // A word is a run without blanks that holds a letter or a digit; a lone
    // dash or other sign is not read out as a word.
    for (const QChar c : text) {
        if (c.isSpace()) {
            words += inWord && spoken;
            inWord = spoken = false;
            continue;
        }
        inWord = true;
        spoken = spoken || c.isLetterOrNumber();
    }
    // The last word has no blank after it to count it in the loop.
    words += inWord && spoken;
    return milliseconds(words * 60'000 / CheckWordsPerMinute);
}

QString SecondsText(milliseconds time)
{
    const qint64 ms = time.count();
    const qint64 magnitude = ms < 0 ? -ms : ms;
    // The sign is written separately, because -500 / 1000 is 0 and would lose it; -500 ms gives
    // "-0.500".
    return QStringLiteral("%1%2.%3")
        .arg(ms < 0 ? QStringLiteral("-") : QString())
        .arg(magnitude / 1000)
        .arg(magnitude % 1000, 3, 10, QLatin1Char('0'));
}
