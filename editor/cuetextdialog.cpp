/*
 * Edits one line of text and, at each change, passes it to the caller's function and shows the
 * answer below the field.
 */
#include "editor/cuetextdialog.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

TCueTextDialog::TCueTextDialog(const QString &title, const QString &text,
                               std::function<QString(const QString &)> room, QWidget *parent)
    : QDialog(parent), m_line(new QLineEdit(text, this)), m_room(new QLabel(this)), m_roomText(std::move(room))
{
    setWindowTitle(title);
    m_line->setAccessibleName(tr("Description"));
    m_line->setMinimumWidth(m_line->fontMetrics().horizontalAdvance(QLatin1Char('x')) * 60);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_line, &QLineEdit::textChanged, this, &TCueTextDialog::update);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_line);
    layout->addWidget(m_room);
    layout->addWidget(buttons);
    // The field got its text before textChanged was connected, so the first answer is fetched
    // here; m_roomText must already hold a callable function.
    update();
    m_line->setFocus();
}

QString TCueTextDialog::text() const
{
    // Outer blanks go and inner runs become one space: "  a   b " gives "a b".
    return m_line->text().simplified();
}

void TCueTextDialog::update()
{
    const QString room = m_roomText(m_line->text());
    m_room->setText(room);
    // Lets a screen reader give the answer with the field, which keeps the focus.
    m_line->setAccessibleDescription(room);
}
