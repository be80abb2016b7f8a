#pragma once

#include "cue/scriptcheck.h"

#include <QByteArray>
#include <QDialog>
#include <QString>

#include <memory>
#include <optional>

class ProbeCancel;
class QPlainTextEdit;
struct CheckOutcome;

// A script with changes not yet saved: checked as it stands, not as last
// saved. Its text is in the format of its path's name.
struct EditedScript
{
    QString path;
    QByteArray text;
};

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
    // not checked against its length. An edited script is checked in the
    // script's place. With the video's sound found, cues are also checked
    // against its dialogue.
    TCheckDialog(const QString &script, const QString &video, QWidget *parent = nullptr,
                 const std::optional<EditedScript> &edited = std::nullopt,
                 const std::optional<FoundSound> &sound = std::nullopt);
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

// Opens a check of the script (or of the one being edited) beside the
// window, which goes on playing.
void ShowCheckDialog(QWidget *window, const QString &script, const QString &video,
                     const std::optional<EditedScript> &edited = std::nullopt,
                     const std::optional<FoundSound> &sound = std::nullopt);
