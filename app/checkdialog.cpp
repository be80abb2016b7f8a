#include "app/checkdialog.h"

#include "app/checkcommand.h"

#include <QDialogButtonBox>
#include <QFileInfo>
#include <QFontDatabase>
#include <QPlainTextEdit>
#include <QThread>
#include <QVBoxLayout>
#include <memory>

TCheckDialog::TCheckDialog(const QString &script, const QString &video, QWidget *parent) : QDialog(parent)
{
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
    auto outcome = std::make_shared<CheckOutcome>();
    m_worker = QThread::create([outcome, script, video, name] { *outcome = CheckFiles(script, video, name); });
    connect(m_worker, &QThread::finished, this, [this, outcome] { showOutcome(*outcome); });
    m_worker->start();
}

TCheckDialog::~TCheckDialog()
{
    // Bounded: the video's length is given up after some seconds.
    if (m_worker)
        m_worker->wait();
    delete m_worker;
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

void ShowCheckDialog(QWidget *window, const QString &script, const QString &video)
{
    auto *dialog = new TCheckDialog(script, video, window);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->show();
}
