#pragma once

#include <QDialog>
#include <QString>

#include <memory>

class ProbeCancel;
class QPlainTextEdit;
struct CheckOutcome;

// The check of a script shown in a window of its own: the report in a
// read-only text that a screen reader reads line by line, focused from the
// start, and a Close button. The check runs off the GUI thread, as reading
// the video's length can take seconds; closing the dialog gives it up and
// waits for nothing.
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

    // What the checking thread and the dialog share: the thread hands its
    // outcome over only while the dialog is there.
    struct Link;

    QPlainTextEdit *m_report = nullptr;
    std::shared_ptr<Link> m_link;
    std::shared_ptr<ProbeCancel> m_cancel;
};

// Opens a check of the script beside the window, which goes on playing.
void ShowCheckDialog(QWidget *window, const QString &script, const QString &video);
