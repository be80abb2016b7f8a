#pragma once

#include "cue/timedcue.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTest>
#include <functional>

// What the WebVTT and SRT reader tests share: a script shown as text, the
// problem sentences the readers write, and the check of huge inputs.

// Cues as "start-end @line text", in milliseconds, so a failure shows them whole.
inline QStringList Cues(const TimedScript &script)
{
    QStringList cues;
    for (const TimedCue &cue : script.cues)
        cues << QStringLiteral("%1-%2 @%3 %4").arg(cue.start.count()).arg(cue.end.count()).arg(cue.line).arg(cue.text);
    return cues;
}

inline QStringList Problems(const TimedScript &script)
{
    QStringList problems;
    for (const ScriptProblem &problem : script.problems)
        problems << QStringLiteral("@%1 %2").arg(problem.line).arg(problem.message);
    return problems;
}

inline const QString StartUnreadable = QStringLiteral("The start time cannot be read.");
inline const QString EndUnreadable = QStringLiteral("The end time cannot be read.");
inline const QString StartPast59 = QStringLiteral("The start time has minutes or seconds past 59.");
inline const QString EndPast59 = QStringLiteral("The end time has minutes or seconds past 59.");
inline const QString NoArrow = QStringLiteral("The timing has no \"-->\" between its start and end.");
inline const QString NoTiming = QStringLiteral("The block has no timing line.");

using ScriptReader = std::function<TimedScript(QByteArrayView)>;

// Inputs a reader going back over its text would take hours on: the file
// reads into this many cues, the last of this length.
inline void CompareHugeInput(const ScriptReader &read)
{
    QFETCH(QByteArray, file);
    QFETCH(int, cues);
    QFETCH(int, lastLength);
    const TimedScript script = read(file);
    QCOMPARE(int(script.cues.size()), cues);
    QCOMPARE(int(script.cues.back().text.size()), lastLength);
}

inline void AddHugeInputColumns()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("cues");
    QTest::addColumn<int>("lastLength");
}
