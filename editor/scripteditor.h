#pragma once

#include "cue/scriptcheck.h"
#include "cue/timedcue.h"

#include <QObject>
#include <QString>
#include <chrono>
#include <functional>
#include <optional>
#include <vector>

class ScriptDocument;
class SpeechAnalysis;
class SpeechMap;
class TRecoveryWriter;
class TScriptPane;
class QAction;
class QKeySequence;
class QMenu;
class QTimer;
class QWidget;

// Writing a description while watching: the script pane, its keys and menu,
// each edit confirmed in the program's own voice, saving in every format
// the program reads, and a recovery of unsaved changes. It asks the player
// and the voice for what it needs by signals that the window wires.
class TScriptEditor : public QObject
{
    Q_OBJECT
public:
    // What the editor reads of the player.
    struct Player
    {
        std::function<std::chrono::milliseconds()> position;
        std::function<bool()> playing;
        std::function<std::optional<std::chrono::milliseconds>()> length;
    };

    TScriptEditor(Player player, QMenu *menu, QWidget *window);
    ~TScriptEditor() override;

    ScriptDocument &document() const { return *m_document; }
    TScriptPane *pane() const { return m_pane; }
    QAction *action(const QString &name) const;

    // The video and script now open. A recovery of the script (or of the new
    // script of a video that has none) is offered back.
    void setFiles(const QString &video, const QString &script);
    // A new, empty script for the video, named after it, with the pane shown.
    void newScript();
    void showPane(bool show);
    // The open video's dialogue and where its sound ends, once the pauses
    // are found.
    std::optional<FoundSound> foundSound() const;

    // Saves to the document's path, or asks for one; false when not saved.
    bool save();
    bool saveAs();
    // The script as edited, in the format of its name (WebVTT for another),
    // while it has changes not saved.
    std::optional<QByteArray> editedText() const;
    // Asks what to do with unsaved changes; false: stay open.
    bool mayClose();
    // How long saving waits for the file to be written before giving up.
    void setSaveWait(std::chrono::milliseconds wait) { m_saveWait = wait; }
    TRecoveryWriter *recoveryWriter() const { return m_recovery; }

signals:
    // A short confirmation in the program's voice.
    void say(const QString &text);
    // A cue heard now, in the chosen voice.
    void preview(const QString &text);
    void seekRequested(std::chrono::milliseconds to);
    void pauseRequested();
    void playRequested();
    // The cues playback speaks, after an edit.
    void cuesChanged(const std::vector<TimedCue> &cues);
    // The script now has this path (saved under a new name).
    void scriptSaved(const QString &path);
    // The programme's dialogue is mapped: the pause keys work.
    void pausesFound();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QAction *add(QMenu *menu, const QString &name, const QString &text, const QKeySequence &key,
                 std::function<void()> run);
    void createActions(QMenu *menu);
    bool load();
    // The script open, or the name a new one takes.
    QString scriptPath() const;
    void addCue();
    void editText();
    void moveEdge(bool start, std::chrono::milliseconds by);
    void setEdgeHere(bool start);
    void deleteCue();
    void goToCue();
    void hearCue();
    void undoOrRedo(bool undo);
    void goToPause(bool next);
    void changePauseLength(std::chrono::milliseconds by);
    void analyse();
    void changed();
    void followPosition();
    bool writeTo(const QString &path);
    std::optional<QString> writeFile(const QString &path, const QByteArray &bytes);
    QString roomText(const QString &text, std::chrono::milliseconds at) const;
    std::optional<std::chrono::milliseconds> videoLength() const;
    // The pauses found, when they are the open video's.
    const SpeechMap *openVideoMap() const;
    // The selected cue's row, or -1 after saying there is none.
    int selectedRow();

    Player m_player;
    QWidget *m_window;
    ScriptDocument *m_document;
    TScriptPane *m_pane;
    QTimer *m_follow;
    SpeechAnalysis *m_pauses;
    TRecoveryWriter *m_recovery;
    std::chrono::milliseconds m_saveWait{10000};
    QString m_analysed;
    int m_analysedPercent = 0;
    std::chrono::milliseconds m_leastPause{2000};
    QString m_video;
    QString m_script;
    bool m_loaded = false;
    std::vector<std::pair<QString, QAction *>> m_actions;
};
