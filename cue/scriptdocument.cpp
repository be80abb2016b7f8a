#include "cue/scriptdocument.h"


#include <QUndoStack>
#include <algorithm>

using std::chrono::milliseconds;

QString MomentText(milliseconds time)
{
    const qint64 tenths = std::max<qint64>(time.count(), 0) / 100;
    const qint64 seconds = tenths / 10;
    const QString rest = QStringLiteral("%1.%2").arg(seconds % 60, 2, 10, QLatin1Char('0')).arg(tenths % 10);
    if (seconds >= 3600)
        return QStringLiteral("%1:%2:%3").arg(seconds / 3600).arg(seconds / 60 % 60, 2, 10, QLatin1Char('0')).arg(rest);
    return QStringLiteral("%1:%2").arg(seconds / 60).arg(rest);
}

ScriptDocument::ScriptDocument(QObject *parent) : QAbstractTableModel(parent), m_undo(new QUndoStack(this))
{
}

ScriptDocument::~ScriptDocument() = default;

void ScriptDocument::reset(std::vector<TimedCue> cues, const QString &path)
{
    beginResetModel();
    std::stable_sort(cues.begin(), cues.end(), [](const TimedCue &a, const TimedCue &b) { return a.start < b.start; });
    m_entries.clear();
    m_entries.reserve(cues.size());
    for (TimedCue &cue : cues)
        m_entries.push_back({newId(), std::move(cue)});
    m_problems.assign(m_entries.size(), QString());
    m_path = path;
    m_undo->clear();
    endResetModel();
    recheck();
}

void ScriptDocument::setVideoLength(std::optional<milliseconds> length)
{
    m_videoLength = length;
    recheck();
}

void ScriptDocument::setDialogue(std::vector<DialogueStretch> dialogue)
{
    m_dialogue = std::move(dialogue);
    recheck();
}

bool ScriptDocument::modified() const
{
    return !m_undo->isClean();
}

int ScriptDocument::rowOf(quint64 id) const
{
    for (std::size_t row = 0; row < m_entries.size(); ++row) {
        if (m_entries[row].id == id)
            return int(row);
    }
    return -1;
}

std::vector<TimedCue> ScriptDocument::cues() const
{
    std::vector<TimedCue> cues;
    cues.reserve(m_entries.size());
    for (const Entry &entry : m_entries)
        cues.push_back(entry.cue);
    return cues;
}

int ScriptDocument::rowAt(milliseconds position) const
{
    const auto after = std::upper_bound(m_entries.begin(), m_entries.end(), position,
                                        [](milliseconds at, const Entry &entry) { return at < entry.cue.start; });
    return int(after - m_entries.begin()) - 1;
}

QString ScriptDocument::problem(int row) const
{
    return m_problems[std::size_t(row)];
}

int ScriptDocument::rowFor(milliseconds start) const
{
    return rowAt(start) + 1;
}

int ScriptDocument::insert(quint64 id, const TimedCue &cue)
{
    const int row = rowFor(cue.start);
    beginInsertRows(QModelIndex(), row, row);
    m_entries.insert(m_entries.begin() + row, Entry{id, cue});
    m_problems.insert(m_problems.begin() + row, QString());
    endInsertRows();
    recheckAround(row);
    return row;
}

TimedCue ScriptDocument::remove(quint64 id)
{
    const int row = rowOf(id);
    beginRemoveRows(QModelIndex(), row, row);
    TimedCue cue = std::move(m_entries[std::size_t(row)].cue);
    m_entries.erase(m_entries.begin() + row);
    m_problems.erase(m_problems.begin() + row);
    endRemoveRows();
    recheckAround(row);
    return cue;
}

// A new start may move the cue among the others: one row moved, never the
// whole list.
int ScriptDocument::replace(quint64 id, const TimedCue &cue)
{
    int row = rowOf(id);
    const int from = row;
    Entry entry = m_entries[std::size_t(row)];
    m_entries.erase(m_entries.begin() + row);
    QString problem = m_problems[std::size_t(row)];
    m_problems.erase(m_problems.begin() + row);
    const int to = rowFor(cue.start);
    m_entries.insert(m_entries.begin() + row, entry);
    m_problems.insert(m_problems.begin() + row, problem);
    if (to != row) {
        // Qt counts the destination before the row leaves.
        beginMoveRows(QModelIndex(), row, row, QModelIndex(), to > row ? to + 1 : to);
        m_entries.erase(m_entries.begin() + row);
        m_entries.insert(m_entries.begin() + to, entry);
        m_problems.erase(m_problems.begin() + row);
        m_problems.insert(m_problems.begin() + to, problem);
        endMoveRows();
        row = to;
    }
    m_entries[std::size_t(row)].cue = cue;
    emit dataChanged(index(row, 0), index(row, ColumnCount - 1));
    // Where it was, and where it is now.
    recheckAround(from);
    recheckAround(from + 1);
    recheckAround(row);
    return row;
}

void ScriptDocument::recheck()
{
    recheck(0, count() - 1);
}

// A change at a row touches its own problem and that of the cue before it
// that speaks, which may now run into it.
void ScriptDocument::recheckAround(int row)
{
    int before = row - 1;
    while (before > 0 && m_entries[std::size_t(before)].cue.text.trimmed().isEmpty())
        --before;
    recheck(before, row);
}

// Rows first to last are checked anew, with as much of the script after them
// as their problems hang on (up to the next cue that speaks), so a change in
// a long script costs the same as in a short one. Only rows whose problem
// changed are told.
void ScriptDocument::recheck(int first, int last)
{
    first = std::max(first, 0);
    last = std::min(last, count() - 1);
    if (first > last)
        return;
    int end = last + 1;
    while (end < count() && m_entries[std::size_t(end)].cue.text.trimmed().isEmpty())
        ++end;
    end = std::min(end + 1, count());
    std::vector<TimedCue> cues;
    cues.reserve(std::size_t(end - first));
    for (int row = first; row < end; ++row) {
        cues.push_back(m_entries[std::size_t(row)].cue);
        cues.back().line = row + 1;
    }
    std::vector<QString> problems(std::size_t(end - first));
    for (const ScriptProblem &problem : CheckTimedCues(cues, m_videoLength, m_dialogue)) {
        QString &text = problems[std::size_t(problem.line - 1 - first)];
        text += (text.isEmpty() ? QString() : QStringLiteral(" ")) + problem.message;
    }
    bool changed = false;
    for (int row = first; row <= last; ++row) {
        QString &problem = problems[std::size_t(row - first)];
        if (problem == m_problems[std::size_t(row)])
            continue;
        m_problems[std::size_t(row)] = std::move(problem);
        changed = true;
        emit dataChanged(index(row, 0), index(row, ColumnCount - 1));
    }
    if (changed)
        emit problemsChanged();
}

int ScriptDocument::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : count();
}

int ScriptDocument::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant ScriptDocument::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= count())
        return {};
    const TimedCue &entry = cue(index.row());
    const QString &problem = m_problems[std::size_t(index.row())];
    // A screen reader reads every cell of a row, so the sentence is the first
    // cell's alone and the others are blank to it: two spaces, as Orca says
    // "space" for one, and an empty name would fall back on the cell's text.
    if (role == SentenceRole && index.column() != StartColumn)
        return QStringLiteral("  ");
    if (role == SentenceRole) {
        QString sentence = tr("%1 to %2, %3").arg(MomentText(entry.start), MomentText(entry.end), entry.text);
        if (!problem.isEmpty())
            sentence += tr(". Problem: %1").arg(problem);
        return sentence;
    }
    if (role == ProblemRole)
        return problem;
    if (role == Qt::ToolTipRole)
        return problem.isEmpty() ? QVariant() : QVariant(problem);
    if (role != Qt::DisplayRole)
        return {};
    switch (index.column()) {
    case StartColumn:
        return MomentText(entry.start);
    case EndColumn:
        return MomentText(entry.end);
    case TextColumn:
        return problem.isEmpty() ? entry.text : entry.text + QStringLiteral("  \u26a0 ") + problem;
    default:
        return {};
    }
}

QVariant ScriptDocument::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (section) {
    case StartColumn:
        return tr("Start");
    case EndColumn:
        return tr("End");
    case TextColumn:
        return tr("Description");
    default:
        return {};
    }
}
