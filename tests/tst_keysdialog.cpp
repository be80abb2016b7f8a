#include "app/keylist.h"
#include "app/keysdialog.h"

#include <QAccessible>
#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

static const bool s_offscreen = qputenv("QT_QPA_PLATFORM", "offscreen");

// The Keys window: the keys in a table of two columns, each row one line to
// a screen reader; and the same list as text for --help.
class TestKeysDialog : public QObject
{
    Q_OBJECT

private:
    // What a screen reader reads for a row: the names of its cells, as
    // AT-SPI gives them.
    static QStringList rowRead(QTreeWidget *table, int row)
    {
        QAccessibleInterface *view = QAccessible::queryAccessibleInterface(table);
        QAccessibleTableInterface *cells = view ? view->tableInterface() : nullptr;
        if (!cells)
            return {};
        QStringList names;
        for (int column = 0; column < cells->columnCount(); ++column) {
            QAccessibleInterface *cell = cells->cellAt(row, column);
            names << (cell ? cell->text(QAccessible::Name) : QStringLiteral("(no cell)"));
        }
        return names;
    }

private slots:
    // A row for each key, the keys in the first column and what they do in
    // the second, read a row at a time.
    void rows()
    {
        TKeysDialog dialog;
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QTreeWidget *table = dialog.table();
        const QList<KeyListEntry> list = KeyList();
        QCOMPARE(table->columnCount(), 2);
        QCOMPARE(table->topLevelItemCount(), list.size());
        for (int i = 0; i < list.size(); ++i) {
            QCOMPARE(table->topLevelItem(i)->text(0), list.at(i).keys);
            QCOMPARE(table->topLevelItem(i)->text(1), list.at(i).action);
            QCOMPARE(rowRead(table, i), (QStringList{list.at(i).keys, list.at(i).action}));
        }
        QCOMPARE(rowRead(table, 4), (QStringList{"Ctrl+O", "open a video"}));
    }

    // The focus is in the table, on its first row; Down goes to the next;
    // Tab reaches Close, which closes the window; so does Escape.
    void keyboard()
    {
        TKeysDialog dialog;
        dialog.show();
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        QTreeWidget *table = dialog.table();
        QCOMPARE(QApplication::focusWidget(), table);
        QCOMPARE(table->currentItem(), table->topLevelItem(0));
        QTest::keyClick(table, Qt::Key_Down);
        QCOMPARE(table->currentItem(), table->topLevelItem(1));

        QTest::keyClick(table, Qt::Key_Tab);
        auto *close = qobject_cast<QPushButton *>(QApplication::focusWidget());
        QVERIFY(close);
        QCOMPARE(close->text().remove(u'&'), QStringLiteral("Close"));
        QTest::keyClick(close, Qt::Key_Space);
        QVERIFY(!dialog.isVisible());

        dialog.show();
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QVERIFY(!dialog.isVisible());
    }

    // --help prints the list as text: the keys padded to one column, what
    // they do after them.
    void text()
    {
        const QStringList lines = KeyListText().split(u'\n', Qt::SkipEmptyParts);
        const QList<KeyListEntry> list = KeyList();
        QCOMPARE(lines.size(), list.size());
        for (int i = 0; i < list.size(); ++i)
            QCOMPARE(lines.at(i), list.at(i).keys.leftJustified(22) + u' ' + list.at(i).action);
        QVERIFY(lines.contains(QStringLiteral("Ctrl+O                 open a video")));
    }
};

QTEST_MAIN(TestKeysDialog)
#include "tst_keysdialog.moc"
