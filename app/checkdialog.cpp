#include "app/checkdialog.h"

#include "app/checkcommand.h"
#include "media/mediaprobe.h"

#include <QDialogButtonBox>
#include <QFileInfo>
#include <QFontDatabase>
#include <QPlainTextEdit>
#include <QVBoxLayout>
#include <mutex>
#include <thread>

struct TCheckDialog::Link
{
    std::mutex mutex;
    TCheckDialog *dialog = nullptr;
};

TCheckDialog::TCheckDialog(const QString &given, const QString &video, QWidget *parent,
                           const std::optional<EditedScript> &edited, const std::optional<FoundSound> &sound)
    : QDialog(parent)
{
    const QString script = edited ? edited->path : given;
    const bool isEdited = edited.has_value();
    const QByteArray text = edited ? edited->text : QByteArray();
    const QString name = QFileInfo(script).fileName();
    setWindowTitle(script.isEmpty() ? tr("Check script") : tr("Check of %1").arg(name));
    createReport();
    createButtons();
    resize(640, 420);
    if (script.isEmpty()) {
        m_report->setPlainText(tr("No script is open."));
        return;
    }
    m_report->setPlainText(tr("Checking %1…").arg(name));
    m_link = std::make_shared<Link>();
    m_link->dialog = this;
    m_cancel = std::make_shared<ProbeCancel>();
    // Detached: a check held up by a file that does not answer is left to
    // end on its own; it touches nothing of the dialog but what it shares.
    std::thread([link = m_link, cancel = m_cancel, script, video, name, isEdited, text, sound] {
        const CheckOutcome outcome = CheckFiles(script, video, name, false, cancel, isEdited ? &text : nullptr,
                                                sound ? &*sound : nullptr);
        const std::lock_guard<std::mutex> lock(link->mutex);
        if (TCheckDialog *dialog = link->dialog)
            QMetaObject::invokeMethod(
                dialog, [dialog, outcome] { dialog->showOutcome(outcome); }, Qt::QueuedConnection);
    }).detach();
}

TCheckDialog::~TCheckDialog()
{
    if (!m_link)
        return;
    m_cancel->cancel();
    // An outcome already posted goes with the dialog's events.
    const std::lock_guard<std::mutex> lock(m_link->mutex);
    m_link->dialog = nullptr;
}

void TCheckDialog::createReport()
{
    m_report = new QPlainTextEdit(this);
    m_report->setReadOnly(true);
    // A caret that the arrow keys move, so a screen reader reads the line it
    // comes to; Tab goes on to the button instead of into the text.
    m_report->setTextInteractionFlags(Qt::TextSelectableByKeyboard | Qt::TextSelectableByMouse);
    m_report->setTabChangesFocus(true);
    m_report->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_report->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    m_report->setAccessibleName(tr("Check report"));
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_report);
    m_report->setFocus();
}

void TCheckDialog::createButtons()
{
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout()->addWidget(buttons);
}

void TCheckDialog::showOutcome(const CheckOutcome &outcome)
{
    QString text = outcome.failure;
    if (!text.isEmpty() && !outcome.report.isEmpty())
        text += QStringLiteral("\n\n");
    m_report->setPlainText(text + outcome.report);
    emit checked();
}

void ShowCheckDialog(QWidget *window, const QString &script, const QString &video,
                     const std::optional<EditedScript> &edited, const std::optional<FoundSound> &sound)
{
    auto *dialog = new TCheckDialog(script, video, window, edited, sound);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->show();
}
