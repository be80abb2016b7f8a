#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

// Changes not yet saved, kept beside the user's data (never beside the script)
// so that a crash loses nothing: one file a script, named by its path, written
// whole after every change and removed once the script is saved or the
// changes dropped (both by TRecoveryWriter, off the window's thread).
class TRecovery
{
public:
    // The recovery of the script at this path (absolute or not).
    explicit TRecovery(const QString &scriptPath);

    bool exists() const;
    std::optional<QByteArray> read() const;
    const QString &file() const { return m_file; }

    // Where recovery files are kept: $XDG_DATA_HOME/cuevox/recovery.
    static QString folder();

private:
    QString m_file;
};
