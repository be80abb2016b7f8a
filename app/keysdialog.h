#pragma once

#include <QDialog>

class QTreeWidget;

// The Keys window (F1): every key of the window in a table of two columns,
// the keys and what they do, focused from the start, with a Close button;
// Escape closes it too. A screen reader reads a row as one line, "Ctrl+O,
// open a video".
class TKeysDialog : public QDialog
{
    Q_OBJECT
public:
    explicit TKeysDialog(QWidget *parent = nullptr);

    QTreeWidget *table() const { return m_table; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void createTable();
    void fitTable();
    void tellCurrentRow();
    void createButtons();

    QTreeWidget *m_table = nullptr;
};
