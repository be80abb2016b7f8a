/*
 * Builds a script of evenly spaced cues in memory, then times commands pushed on the document's
 * own undo stack. Every kind of change goes through one timing helper, which undoes each change
 * before making the next. The rounds therefore share one document and rely on undo to bring it
 * back to the same cues.
 */
#include "cue/scriptcommands.h"
#include "cue/scriptdocument.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QUndoStack>
#include <algorithm>
#include <cstdio>
#include <vector>

using std::chrono::milliseconds;

// bench_editing [CUES]: the time of each kind of change, and of its undoing,
// on a script of CUES descriptions (5,000 unless given), as the script pane
// makes them. Prints the median and the slowest of 200 each, in ms.
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    // Text that is not a number gives 0 from atoi and so becomes 1, which also keeps the row
    // modulo below from dividing by zero.
    const int count = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5000;
    std::vector<TimedCue> cues(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        cues[std::size_t(i)].start = milliseconds(i * 1500);
        cues[std::size_t(i)].end = milliseconds(i * 1500 + 1200);
        cues[std::size_t(i)].text = QStringLiteral("a woman in a red coat crosses the square number %1").arg(i);
    }
    ScriptDocument document;
    document.reset(cues, QString());
    QUndoStack *undo = document.undoStack();

    const auto measure = [&](const char *name, const auto &change) {
        std::vector<double> done, undone;
        for (int i = 0; i < 200; ++i) {
            // Scatters the rows over the script instead of walking it: with 5,000 cues, rounds 0,
            // 1 and 2 take rows 0, 2919 and 838.
            const int row = (i * 7919) % document.count();
            QElapsedTimer clock;
            clock.start();
            // QUndoStack::push runs the command's redo at once, so this time covers copying the
            // cue, building the command and applying it.
            change(row);
            done.push_back(double(clock.nsecsElapsed()) / 1e6);
            clock.restart();
            undo->undo();
            undone.push_back(double(clock.nsecsElapsed()) / 1e6);
        }
        for (auto *times : {&done, &undone})
            std::sort(times->begin(), times->end());
        std::printf("%-24s change %6.2f ms median, %6.2f max; undo %6.2f median, %6.2f max\n", name,
                    done[done.size() / 2], done.back(), undone[undone.size() / 2], undone.back());
    };
    std::printf("%d cues\n", count);
    measure("add", [&](int row) {
        TimedCue cue = document.cue(row);
        cue.start += milliseconds(700);
        undo->push(new AddCueCommand(&document, cue));
    });
    measure("edit text", [&](int row) {
        TimedCue cue = document.cue(row);
        cue.text += QStringLiteral(" slowly");
        undo->push(new ChangeCueCommand(&document, document.idAt(row), cue, ChangeCueCommand::EditText));
    });
    measure("move start 0.1 s", [&](int row) {
        TimedCue cue = document.cue(row);
        cue.start += milliseconds(100);
        undo->push(new ChangeCueCommand(&document, document.idAt(row), cue, ChangeCueCommand::MoveStart));
    });
    measure("move past 10 others", [&](int row) {
        TimedCue cue = document.cue(row);
        // Ten spacings of 1,500 ms: row 2 goes from 3,000 to 18,000 ms, the start of row 12,
        // whereas the 100 ms move stays short of the next cue.
        cue.start += milliseconds(15000);
        undo->push(new ChangeCueCommand(&document, document.idAt(row), cue, ChangeCueCommand::MoveStart));
    });
    measure("delete", [&](int row) { undo->push(new DeleteCueCommand(&document, document.idAt(row))); });
    return 0;
}
