#include "app/keysdialog.h"

#include "app/keylist.h"

#include <QAccessible>
#include <QDialogButtonBox>
#include <QEvent>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>

TKeysDialog::TKeysDialog(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(tr("Keys"));
    createTable();
    createButtons();
}

void TKeysDialog::createTable()
{
    m_table = new QTreeWidget(this);
    m_table->setAccessibleName(tr("Keys"));
    m_table->setHeaderLabels({tr("Keys"), tr("What they do")});
    m_table->setRootIsDecorated(false);
    m_table->setItemsExpandable(false);
    m_table->setUniformRowHeights(true);
    m_table->setAllColumnsShowFocus(true);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    for (const KeyListEntry &entry : KeyList())
        new QTreeWidgetItem(m_table, {entry.keys, entry.action});
    fitTable();
    m_table->installEventFilter(this);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_table);
    m_table->setFocus();
}

// Wide enough for every row without scrolling sideways, and tall enough for
// most of them.
void TKeysDialog::fitTable()
{
    const QFontMetrics metrics = m_table->fontMetrics();
    const int margin = metrics.horizontalAdvance(QStringLiteral("xxx"));
    int keys = 0, actions = 0;
    for (const KeyListEntry &entry : KeyList()) {
        keys = std::max(keys, metrics.horizontalAdvance(entry.keys));
        actions = std::max(actions, metrics.horizontalAdvance(entry.action));
    }
    m_table->setColumnWidth(0, keys + margin);
    m_table->setMinimumSize(keys + actions + 3 * margin, metrics.lineSpacing() * 16);
}

void TKeysDialog::createButtons()
{
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout()->addWidget(buttons);
}

bool TKeysDialog::eventFilter(QObject *watched, QEvent *event)
{
    // As the focus comes, the view makes its first row current and says so;
    // only then does Qt tell of the focus on the view itself, and a screen
    // reader says "Keys tree" and stops there. So the current row is told
    // once more, after it.
    if (watched == m_table && event->type() == QEvent::FocusIn)
        QTimer::singleShot(0, this, &TKeysDialog::tellCurrentRow);
    return QDialog::eventFilter(watched, event);
}

void TKeysDialog::tellCurrentRow()
{
    if (!QAccessible::isActive())
        return;
    QAccessibleInterface *view = QAccessible::queryAccessibleInterface(m_table);
    QAccessibleTableInterface *cells = view ? view->tableInterface() : nullptr;
    const QModelIndex current = m_table->currentIndex();
    if (!cells || !current.isValid() || !m_table->hasFocus())
        return;
    QAccessibleEvent focus(m_table, QAccessible::Focus);
    focus.setChild(view->indexOfChild(cells->cellAt(current.row(), 0)));
    QAccessible::updateAccessibility(&focus);
}
