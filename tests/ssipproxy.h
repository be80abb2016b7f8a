#pragma once

// Stands between the program and the real speech service and notes every cue
// text the program hands over (SSIP "SPEAK"), in order; notifications, such
// as the silent word that warms a new connection, are not cues. It relays on
// a thread of its own, so a test that blocks for a moment (a screenshot,
// xdotool) never holds the program up.

#include "ssiprelay.h"
#include "ssiptext.h"

#include <QByteArray>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <map>

class SsipProxy
{
public:
    // Listens at listenPath and relays to the service socket at servicePath.
    SsipProxy(const QString &listenPath, const QString &servicePath)
        : m_relay(listenPath, servicePath, [this](int link, bool fromClient, const QByteArray &line) {
              if (fromClient)
                  note(m_links[link], line);
          })
    {
    }

    bool isListening() const { return m_relay.isListening(); }
    // For SPEECHD_ADDRESS.
    QString address() const { return m_relay.address(); }

    QStringList texts() const
    {
        QMutexLocker lock(&m_mutex);
        return m_texts;
    }

    // The first `length` characters of each text, for texts too long to list.
    QStringList heads(int length = 20) const
    {
        QStringList result;
        for (const QString &text : texts())
            result << text.left(length);
        return result;
    }

private:
    struct Link
    {
        bool inText = false;
        QByteArray text;
        bool notification = false; // the priority the next text has
    };

    // SSIP: "SPEAK", then the text's lines, each a leading "." doubled, then
    // a line ".".
    void note(Link &link, QByteArray line)
    {
        if (!link.inText) {
            const QByteArray command = line.simplified().toUpper();
            if (command.startsWith("SET SELF PRIORITY "))
                link.notification = command.endsWith(" NOTIFICATION");
            if (command == "SPEAK") {
                link.inText = true;
                link.text.clear();
            }
        } else if (line == ".") {
            link.inText = false;
            if (link.notification)
                return;
            QMutexLocker lock(&m_mutex);
            m_texts << SsipPlainText(QString::fromUtf8(link.text));
        } else {
            if (line.startsWith(".."))
                line.remove(0, 1);
            if (!link.text.isEmpty())
                link.text += '\n';
            link.text += line;
        }
    }

    mutable QMutex m_mutex;
    QStringList m_texts;
    std::map<int, Link> m_links; // the relay's thread's own
    // Last: its thread stops before the rest goes.
    SsipRelay m_relay;
};
