/*
 * Shows errors to the user in a modal box, and wraps event handlers so that what they throw ends
 * up there.
 */
#include "app/errorbox.h"

#include "base/error.h"

#include <QApplication>
#include <QMessageBox>

QString ErrorBoxText(const QString &message)
{
    // Letters sort above the full stop: "Disk full" becomes "Disk full.", while "Disk full." stays
    // unchanged.
    if (!message.isEmpty() && message.back() > QLatin1Char('.'))
        return message + QLatin1Char('.');
    return message;
}

void ShowErrorBox(const QString &message)
{
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Cuevox"), ErrorBoxText(message),
                    QMessageBox::Ok, QApplication::activeWindow());
    box.setWindowModality(Qt::ApplicationModal);
    // Runs a nested event loop until the box closes.
    box.exec();
}

void RunGuarded(const std::function<void()> &handler)
{
    try {
        handler();
    } catch (const Error &error) {
        ShowErrorBox(error.message());
    } catch (const std::exception &error) {
        ShowErrorBox(QString::fromLocal8Bit(error.what()));
    }
}
