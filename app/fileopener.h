#pragma once

#include "app/checkdialog.h"
#include "app/startfiles.h"

#include <QObject>
#include <functional>
#include <optional>

class TListBox;
class TMediaPlayer;
class TPanel;
class TPanelMenu;
class QWidget;

// Opens videos and scripts other than the files beside the executable: from
// the command line, the panel's menu (the desktop's file dialog) and files
// dropped on the window. Keeps the window's title naming what plays.
class TFileOpener : public QObject
{
    Q_OBJECT
public:
    TFileOpener(const TStartFiles &files, TMediaPlayer *player, TPanel *panel, TListBox *cues, TPanelMenu *menu,
                QWidget *window);

    const TStartFiles &files() const { return m_files; }

    // Opens the files given at the start, playing at once.
    void openGiven();
    // Stops what plays and starts over with this video and its script (found
    // beside it when none is given), playing at once.
    void openVideo(const QString &video, const QString &script = QString());
    // Replaces the pending cues with this script's, from the position on.
    void openScript(const QString &script);
    // The script playing was saved under this name: the title says so.
    void setScriptName(const QString &script);
    // A text track of the video is spoken, with no script file: the title
    // names the track until other files open.
    void setTrackScript(const QString &label);
    // Where "Check script…" finds a script being edited, to check instead
    // of the file.
    void setEditedScript(std::function<std::optional<EditedScript>()> edited) { m_edited = std::move(edited); }
    // Where it finds the video's sound already found (its dialogue, its end).
    void setFoundSound(std::function<std::optional<FoundSound>()> found) { m_found = std::move(found); }
    // What a film opened to play at once waits for before it plays: `ready`
    // is given the start and calls it when the rest is ready (at once when
    // none is set).
    using Ready = std::function<void(std::function<void()> start)>;
    void setReadyToPlay(Ready ready) { m_ready = std::move(ready); }

signals:
    // Before another video opens: the clock and the voice stop.
    void stopping();
    // A video is open in the player: its volume is wanted.
    void videoOpened();
    void filesChanged(const TStartFiles &files);
    // The cues in the list are another script's now (or none).
    void cuesChanged();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void loadScript(const QString &path);
    void openMovie(const QString &path);
    void updateTitle();
    void chooseVideo();
    void chooseScript();
    void setFiles(const TStartFiles &files);

    TStartFiles m_files;
    QString m_trackScript;
    TMediaPlayer *m_player;
    TPanel *m_panel;
    TListBox *m_cues;
    QWidget *m_window;
    std::function<std::optional<EditedScript>()> m_edited;
    std::function<std::optional<FoundSound>()> m_found;
    Ready m_ready;
    // Counts the films opened, so that a start that waited plays only the
    // film it waited for.
    quint64 m_opened = 0;
};
