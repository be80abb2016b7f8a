#pragma once

#include <QObject>
#include <QString>

class TFullScreenView;
class TMediaPlayer;
class TPanel;
class QWidget;

// Shows the picture on the whole screen or back in the window's panel, and
// carries the description shown as text to wherever the picture is.
class TFullScreenSwitch : public QObject
{
    Q_OBJECT
public:
    TFullScreenSwitch(TMediaPlayer *player, TPanel *panel, QWidget *window);
    ~TFullScreenSwitch() override;

    void setFullScreen(bool on);
    bool isFullScreen() const { return m_view != nullptr; }
    void toggle() { setFullScreen(!isFullScreen()); }
    // The description as text, over the picture; empty for none.
    void setCaption(const QString &text);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    TMediaPlayer *m_player;
    TPanel *m_panel;
    QWidget *m_window;
    TFullScreenView *m_view = nullptr;
};
