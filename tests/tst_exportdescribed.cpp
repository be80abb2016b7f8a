/*
 * Drives TExportDescribed through its menu item and its progress dialog, with widgets on Qt's
 * offscreen platform. The two export tests run a real export of the tone.wmv fixture with a
 * one-cue script, written to a temporary folder that also takes the output. Both start it with
 * startTo, then let the event loop run until the finished signal arrives, and read success and
 * message from its two arguments.
 */
#include "app/exportdescribed.h"

#include <QAccessible>
#include <QAction>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

// Widgets without a display.
static const bool s_offscreen = qputenv("QT_QPA_PLATFORM", "offscreen");

namespace {
QString Fixture(const QString &name)
{
    return QStringLiteral(CUEVOX_FIXTURES "/") + name;
}

// The file is flushed and closed when it goes out of scope, so the caller gets a path that is
// ready to read. A failed open isn't reported here: the path comes back all the same.
QString WriteScript(const QTemporaryDir &dir)
{
    const QString path = dir.filePath(QStringLiteral("tone.vtt"));
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write("WEBVTT\n\n00:00:01.000 --> 00:00:02.000\nA red door opens.\n");
    return path;
}
} // namespace

// An exporter in a window of its own, and what it says when done.
struct Exporting
{
    // The order matters: the exporter takes pointers to the menu and the window, so both must be
    // built before it and destroyed after it, and the spy needs the exporter. The folder, declared
    // first, is removed last.
    QTemporaryDir dir;
    QWidget window;
    QMenu menu;
    TExportDescribed exporter{&menu, &window};
    QSignalSpy finished{&exporter, &TExportDescribed::finished};
    Exporting() { window.show(); }
};

class TestExportDescribed : public QObject
{
    Q_OBJECT

private slots:
    void menuItemAndKey();
    void exportsWithProgressAScreenReaderReads();
    void cancelLeavesNothing();
};

void TestExportDescribed::menuItemAndKey()
{
    QWidget window;
    QMenu menu;
    TExportDescribed exporter(&menu, &window);
    QSignalSpy requested(&exporter, &TExportDescribed::requested);
    QCOMPARE(menu.actions().size(), 1);
    QAction *item = menu.actions().constFirst();
    QCOMPARE(item->text(), QStringLiteral("Export described version…"));
    QCOMPARE(item->shortcut(), QKeySequence(QStringLiteral("Ctrl+Shift+E")));
    // An action's shortcut works only through a widget that holds it; on the window, the key works
    // while the menu is closed.
    QVERIFY(window.actions().contains(item));
    item->trigger();
    QCOMPARE(requested.size(), 1);
}

void TestExportDescribed::exportsWithProgressAScreenReaderReads()
{
    Exporting run;
    QTemporaryDir &dir = run.dir;
    TExportDescribed &exporter = run.exporter;
    QSignalSpy &finished = run.finished;
    const QString output = dir.filePath(QStringLiteral("described.wav"));
    exporter.startTo(output, Fixture("tone.wmv"), WriteScript(dir), TViewSettings());
    QVERIFY(exporter.running());
    QProgressDialog *dialog = exporter.progressDialog();
    QVERIFY(dialog && dialog->isVisible());
    // A modal dialog would block the window during the export.
    QVERIFY(!dialog->isModal());
    auto *bar = dialog->findChild<QProgressBar *>();
    QVERIFY(bar);
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(bar);
    QVERIFY(accessible && accessible->valueInterface());
    QCOMPARE(accessible->text(QAccessible::Name), QStringLiteral("Export progress"));
    // The highest value is kept, not the last, so a bar that is reset at the end still counts as
    // having reached 100.
    int highest = 0;
    connect(bar, &QProgressBar::valueChanged, this, [&highest](int value) { highest = std::max(highest, value); });
    QTRY_VERIFY_WITH_TIMEOUT(!finished.isEmpty(), 60000);
    QCOMPARE(finished.constFirst().at(0).toBool(), true);
    QCOMPARE(highest, 100);
    QVERIFY(finished.constFirst().at(1).toString().startsWith(QStringLiteral("Wrote ")));
    QVERIFY(QFile::exists(output));
    QVERIFY(!exporter.running());
}

void TestExportDescribed::cancelLeavesNothing()
{
    Exporting run;
    QTemporaryDir &dir = run.dir;
    TExportDescribed &exporter = run.exporter;
    QSignalSpy &finished = run.finished;
    exporter.startTo(dir.filePath(QStringLiteral("described.mkv")), Fixture("tone.wmv"), WriteScript(dir), TViewSettings());
    auto *cancel = exporter.progressDialog()->findChild<QPushButton *>();
    QVERIFY(cancel);
    QCOMPARE(cancel->text(), QStringLiteral("Cancel"));
    // No event loop has run since startTo, so the cancel comes right at the start.
    cancel->click();
    QTRY_VERIFY_WITH_TIMEOUT(!finished.isEmpty(), 60000);
    QCOMPARE(finished.constFirst().at(0).toBool(), false);
    QCOMPARE(finished.constFirst().at(1).toString(), QStringLiteral("The render was cancelled."));
    // Hidden files are listed too, so a partial output under a dotted name would show; only the
    // script may remain.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"tone.vtt"});
}

// Creates the QApplication that widgets need; the platform variable is set before main, during
// static initialisation.
QTEST_MAIN(TestExportDescribed)
#include "tst_exportdescribed.moc"
