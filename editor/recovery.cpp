#include "editor/recovery.h"

#include "base/error.h"
#include "cue/cuefile.h"

#include <QCryptographicHash>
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

// Read as scripts are, with their bound: a home folder on a share that has
// stopped answering must not hold the window.
std::optional<QByteArray> TRecovery::read() const
{
    try {
        return ReadCueFile(m_file);
    } catch (const Error &) {
        return std::nullopt;
    }
}
