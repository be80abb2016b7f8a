#pragma once

#include <QDialog>
#include <QString>

class QPlainTextEdit;
class QThread;
struct CheckOutcome;

// The check of a script shown in a window of its own: the report in a
// read-only text that a screen reader reads line by line, focused from the
// start, and a Close button. The check runs off the GUI thread, as reading
// the video's length can take seconds.
class TCheckDialog : public QDialog
{
    Q_OBJECT
public:
    // An empty script: there is nothing to check. An empty video: cues are
    // not checked against its length.
    TCheckDialog(const QString &script, const QString &video, QWidget *parent = nullptr);
    ~TCheckDialog() override;

    QPlainTextEdit *report() const { return m_report; }

signals:
    // The report is in place.
    void checked();

private:
    void createReport();
    void createButtons();
    void showOutcome(const CheckOutcome &outcome);

    QPlainTextEdit *m_report = nullptr;
    QThread *m_worker = nullptr;
};

// Opens a check of the script beside the window, which goes on playing.
void ShowCheckDialog(QWidget *window, const QString &script, const QString &video);
