#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <chrono>
#include <optional>
#include <vector>

class TFileWriter;
class TRecovery;

// Keeps recovery files up to date without ever holding the window: writes
// and removals run on a thread of their own. While one is under way, only
// the latest change asked of each file waits for its turn; those it
// replaces are dropped. A recovery folder that stops answering so holds
// nothing but its own changes.
class TRecoveryWriter : public QObject
{
    Q_OBJECT
public:
    explicit TRecoveryWriter(QObject *parent = nullptr);
    // What is waiting gets a short, bounded turn: a change dropped at
    // closing could offer back edits already saved or discarded.
    ~TRecoveryWriter() override;

    void write(const TRecovery &recovery, const QByteArray &script);
    void remove(const TRecovery &recovery);
    // Nothing under way or waiting.
    bool idle() const;

private:
    void keep(const QString &file, std::optional<QByteArray> bytes);
    void next();

    TFileWriter *m_writer;
    std::vector<std::pair<QString, std::optional<QByteArray>>> m_waiting;
};
