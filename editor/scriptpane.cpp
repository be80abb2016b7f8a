#include "editor/scriptpane.h"

#include "cue/scriptdocument.h"

#include <QAccessibleWidget>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>

namespace {

// A window of its own to a screen reader, as the player's is: a plain widget
// with a parent would be read as a filler inside nothing.
QAccessibleInterface *PaneAccessible(const QString &className, QObject *object)
{
    if (className == QLatin1String("TScriptPane") && object && object->isWidgetType())
        return new QAccessibleWidget(static_cast<QWidget *>(object), QAccessible::Window);
    return nullptr;
}

// The row being spoken in bold, as a sighted describer follows it.
class SpokenDelegate : public QStyledItemDelegate
{
public:
    SpokenDelegate(const int *spoken, QObject *parent) : QStyledItemDelegate(parent), m_spoken(spoken) {}

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        if (index.row() == *m_spoken)
            option->font.setBold(true);
    }

private:
    const int *m_spoken;
};

} // namespace

TScriptPane::TScriptPane(ScriptDocument *document, QWidget *window)
    : QWidget(window, Qt::Window), m_document(document), m_list(new QTreeView(this)), m_status(new QLabel(this))
{
    static const bool factory = (QAccessible::installFactory(PaneAccessible), true);
    Q_UNUSED(factory);
    setWindowTitle(tr("Script - Cuevox"));
    // The player's keys work here too: moving about, Play and Pause.
    addActions(window->actions());
    m_list->setModel(document);
    m_list->setRootIsDecorated(false);
    m_list->setUniformRowHeights(true);
    m_list->setAllColumnsShowFocus(true);
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setItemDelegate(new SpokenDelegate(&m_spoken, this));
    m_list->setAccessibleName(tr("Cues"));
    m_list->header()->setStretchLastSection(true);
    m_list->installEventFilter(this);
    m_status->setAccessibleName(tr("Status"));
    m_status->setWordWrap(true);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_list);
    layout->addWidget(m_status);
    resize(640, 420);
    connect(m_list, &QTreeView::activated, this, &TScriptPane::editRequested);
}

int TScriptPane::currentRow() const
{
    const QModelIndex current = m_list->currentIndex();
    return current.isValid() ? current.row() : -1;
}

void TScriptPane::setCurrentRow(int row)
{
    if (row < 0 || row >= m_document->count())
        return;
    m_list->setCurrentIndex(m_document->index(row, 0));
    m_list->scrollTo(m_list->currentIndex());
}

void TScriptPane::markSpoken(int row)
{
    if (row == m_spoken)
        return;
    const int before = m_spoken;
    m_spoken = row;
    for (const int changed : {before, row}) {
        if (changed >= 0 && changed < m_document->count())
            m_list->update(m_document->index(changed, 0));
    }
    m_list->viewport()->update();
}

void TScriptPane::setStatus(const QString &text)
{
    m_status->setText(text);
}

// A list that takes the focus is announced alone: Qt tells a screen reader
// of the row with the focus only when the row changes. Opening the pane, a
// describer hears the row they are on too.
void TScriptPane::focusCurrentRow()
{
    const QModelIndex current = m_list->currentIndex();
    if (!QAccessible::isActive() || !current.isValid() || !m_list->hasFocus())
        return;
    QAccessibleInterface *tree = QAccessible::queryAccessibleInterface(m_list);
    QAccessibleTableInterface *table = tree ? tree->tableInterface() : nullptr;
    QAccessibleInterface *cell = table ? table->cellAt(current.row(), current.column()) : nullptr;
    if (!cell)
        return;
    QAccessibleEvent focus(m_list, QAccessible::Focus);
    focus.setChild(tree->indexOfChild(cell));
    QAccessible::updateAccessibility(&focus);
}

// Delete in the list deletes the cue, as in every list of things.
bool TScriptPane::eventFilter(QObject *watched, QEvent *event)
{
    // After the list's own handling of the focus.
    if (watched == m_list && event->type() == QEvent::FocusIn)
        QTimer::singleShot(0, this, &TScriptPane::focusCurrentRow);
    if (watched == m_list && event->type() == QEvent::KeyPress
        && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Delete) {
        emit deleteRequested();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}
