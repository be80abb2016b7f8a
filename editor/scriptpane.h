#pragma once

#include <QWidget>

class ScriptDocument;
class QLabel;
class QTreeView;

// The script's cues in a list beside the video, one row each with start, end
// and text, the row being spoken marked. A window of its own, so the player's
// window keeps its size and place; it carries the player's keys as well.
class TScriptPane : public QWidget
{
    Q_OBJECT
public:
    TScriptPane(ScriptDocument *document, QWidget *window);

    QTreeView *list() const { return m_list; }
    // The selected row, or -1.
    int currentRow() const;
    void setCurrentRow(int row);
    // The row of the cue being spoken; -1 for none.
    void markSpoken(int row);
    // A line under the list: what the pane last did, or the pause here.
    void setStatus(const QString &text);

signals:
    void editRequested();
    void deleteRequested();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void focusCurrentRow();

    ScriptDocument *m_document;
    QTreeView *m_list;
    QLabel *m_status;
    int m_spoken = -1;
};
