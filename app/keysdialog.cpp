#include "app/keysdialog.h"

#include "app/keylist.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QPlainTextEdit>
#include <QVBoxLayout>

void ShowKeys(QWidget *parent)
{
    QDialog dialog(parent);
    dialog.setWindowTitle(QObject::tr("Keys"));
    auto *text = new QPlainTextEdit(KeyListText(), &dialog);
    text->setReadOnly(true);
    text->setAccessibleName(QObject::tr("Keys"));
    text->setLineWrapMode(QPlainTextEdit::NoWrap);
    text->setMinimumSize(text->fontMetrics().horizontalAdvance(QLatin1Char('x')) * 72,
                         text->fontMetrics().lineSpacing() * 22);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, &dialog);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    auto *layout = new QVBoxLayout(&dialog);
    layout->addWidget(text);
    layout->addWidget(buttons);
    text->setFocus();
    dialog.exec();
}
