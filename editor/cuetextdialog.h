#pragma once

#include <QDialog>
#include <functional>

class QLabel;
class QLineEdit;

// The text of a cue, typed while the video waits: Enter keeps it, Escape
// drops it. Under the line, how long the text takes to say and how much
// room there is, updated as it is typed and read by a screen reader as the
// line's description.
class TCueTextDialog : public QDialog
{
    Q_OBJECT
public:
    // room(text): the sentence shown under the line for the text so far.
    TCueTextDialog(const QString &title, const QString &text, std::function<QString(const QString &)> room,
                   QWidget *parent);

    QString text() const;
    QLineEdit *line() const { return m_line; }

private:
    void update();

    QLineEdit *m_line;
    QLabel *m_room;
    std::function<QString(const QString &)> m_roomText;
};
