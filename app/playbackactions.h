#pragma once

#include <QObject>
#include <chrono>

class QAction;
class QKeySequence;
class QMenu;
class QWidget;

// Moving about the video and asking for the time: items of the panel's menu
// whose keys work anywhere in the window. Emits what the user asked for.
class TPlaybackActions : public QObject
{
    Q_OBJECT
public:
    TPlaybackActions(QMenu *menu, QWidget *window);

signals:
    void seekByRequested(std::chrono::milliseconds delta);
    void seekToStartRequested();
    // To the previous cue's moment, or the next one's.
    void cueRequested(bool next);
    void timeRequested();
    void fullScreenRequested();

private:
    QAction *add(const QString &text, const QKeySequence &key);

    QMenu *m_menu;
    QWidget *m_window;
};
