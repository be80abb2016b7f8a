#pragma once

// Stands between speech-dispatcher and every client that connects through it
// (a screen reader, the program) and keeps a journal of what each had spoken
// and how it went: the text of each message as the service queued it, and the
// moments the service reported it begun, ended (spoken in full) or cancelled.
// The service tells a client of its own messages only, and only once the
// client has asked for these events; libspeechd's and Python's clients ask.
// It relays through an SsipRelay.

#include "ssiprelay.h"
#include "ssiptext.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <deque>
#include <map>

class SsipJournal
{
public:
    struct Message
    {
        int id = -1;
        QString client;   // as the client named itself: "user:application:component"
        QString priority; // lower case, as sent: "message", "text", ...
        QString text;     // markup and index marks left out
        qint64 queued = -1; // milliseconds on the journal's clock
        qint64 begun = -1;
        qint64 ended = -1;     // spoken to its end
        qint64 cancelled = -1; // stopped or thrown away by the service
    };

    SsipJournal(const QString &listenPath, const QString &servicePath)
        : m_relay(listenPath, servicePath, [this](int link, bool fromClient, const QByteArray &line) {
              if (fromClient)
                  noteClientLine(m_links[link], line);
              else
                  noteServiceLine(m_links[link], line);
          })
    {
    }

    bool isListening() const { return m_relay.isListening(); }
    // For SPEECHD_ADDRESS.
    QString address() const { return m_relay.address(); }
    qint64 now() const { return m_clock.elapsed(); }

    // Every message queued so far, in the order the service took them.
    QList<Message> messages() const
    {
        QMutexLocker lock(&m_mutex);
        return m_messages;
    }

    // The messages of the clients whose name contains `client`, queued at or
    // after `since`.
    QList<Message> messagesOf(const QString &client, qint64 since = 0) const
    {
        QList<Message> result;
        for (const Message &message : messages())
            if (message.client.contains(client, Qt::CaseInsensitive) && message.queued >= since)
                result << message;
        return result;
    }

    QStringList textsOf(const QString &client, qint64 since = 0) const
    {
        QStringList texts;
        for (const Message &message : messagesOf(client, since))
            texts << message.text;
        return texts;
    }

private:
    struct Link
    {
        QString name;
        QString priority = QStringLiteral("text"); // SSIP's default
        bool inText = false;
        QByteArray text;
        std::deque<Message> awaitingId; // sent, not yet given an id
        QList<QByteArray> reply;        // the lines of a reply or event so far
    };

    // SSIP: "SPEAK", then the text's lines, each a leading "." doubled, then
    // a line "."; "CHAR c", "KEY k" and "SOUND_ICON i" are messages too.
    void noteClientLine(Link &link, QByteArray line)
    {
        if (link.inText) {
            if (line == ".") {
                link.inText = false;
                queue(link, QString::fromUtf8(link.text));
                return;
            }
            if (line.startsWith(".."))
                line.remove(0, 1);
            if (!link.text.isEmpty())
                link.text += '\n';
            link.text += line;
            return;
        }
        const QList<QByteArray> words = line.simplified().split(' ');
        const QByteArray command = words.value(0).toUpper();
        if (command == "SET" && words.size() >= 4 && words.value(1).toUpper() == "SELF") {
            const QByteArray what = words.value(2).toUpper();
            if (what == "CLIENT_NAME")
                link.name = QString::fromUtf8(words.value(3));
            else if (what == "PRIORITY")
                link.priority = QString::fromUtf8(words.value(3)).toLower();
        } else if (command == "SPEAK") {
            link.inText = true;
            link.text.clear();
        } else if (command == "CHAR" || command == "KEY" || command == "SOUND_ICON") {
            queue(link, QString::fromUtf8(line.mid(command.size() + 1)));
        }
    }

    void queue(Link &link, const QString &text)
    {
        Message message;
        message.client = link.name;
        message.priority = link.priority;
        message.text = SsipPlainText(text).trimmed();
        message.queued = now();
        link.awaitingId.push_back(message);
    }

    // Replies and events are lines "NNN-data" ending in one "NNN text". The
    // reply to a message is "225-id" "225 OK MESSAGE QUEUED"; an event is
    // "70x-id" "70x-client" ["700-mark"] "70x WHAT".
    void noteServiceLine(Link &link, const QByteArray &line)
    {
        link.reply << line;
        if (line.size() >= 4 && line.at(3) == '-')
            return;
        const QList<QByteArray> lines = link.reply;
        link.reply.clear();
        const int code = line.left(3).toInt();
        if (lines.size() < 2)
            return;
        const int id = lines.first().mid(4).toInt();
        QMutexLocker lock(&m_mutex);
        if (code == 225 && !link.awaitingId.empty()) {
            Message message = link.awaitingId.front();
            link.awaitingId.pop_front();
            message.id = id;
            m_messages << message;
            return;
        }
        for (Message &message : m_messages) {
            if (message.id != id)
                continue;
            if (code == 701)
                message.begun = now();
            else if (code == 702)
                message.ended = now();
            else if (code == 703)
                message.cancelled = now();
        }
    }

    QElapsedTimer m_clock = [] {
        QElapsedTimer clock;
        clock.start();
        return clock;
    }();
    mutable QMutex m_mutex;
    QList<Message> m_messages;
    std::map<int, Link> m_links; // the relay's thread's own
    // Last: its thread stops before the rest goes.
    SsipRelay m_relay;
};
