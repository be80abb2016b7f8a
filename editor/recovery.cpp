#include "editor/recovery.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

QString TRecovery::folder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/cuevox/recovery");
}

TRecovery::TRecovery(const QString &scriptPath)
{
    const QByteArray key = QFileInfo(scriptPath).absoluteFilePath().toUtf8();
    m_file = folder() + u'/' + QString::fromLatin1(QCryptographicHash::hash(key, QCryptographicHash::Sha1).toHex())
        + u'-' + QFileInfo(scriptPath).fileName();
}

bool TRecovery::exists() const
{
    return QFileInfo::exists(m_file);
}

std::optional<QByteArray> TRecovery::read() const
{
    QFile file(m_file);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}
