#pragma once

#include "cue/cuelist.h"

#include <QWidget>

// The window's hidden list of pending cues: a component that holds the cue
// engine's list, so the window keeps its place for it.
class TListBox : public QWidget
{
    Q_OBJECT
public:
    explicit TListBox(QWidget *parent = nullptr);

    CueList &cues() { return m_cues; }
    const CueList &cues() const { return m_cues; }

    void clear() { m_cues.clear(); }
    void loadFromFile(const QString &path) { m_cues.loadFromFile(path); }
    qsizetype count() const { return m_cues.count(); }

private:
    CueList m_cues;
};
