#pragma once

#include <QObject>

class QAction;
class QMenu;
class QWidget;

// The video panel's context menu, opened by a right-click on the panel, the
// Menu key or Shift+F10 anywhere in the window. Its actions' keys work
// without opening it. Emits what the user asked for.
class TPanelMenu : public QObject
{
    Q_OBJECT
public:
    TPanelMenu(QWidget *panel, QWidget *window);

    QMenu *menu() const { return m_menu; }
    // Opens the menu at the panel's centre, as a keyboard user expects.
    void popupAtPanel();

signals:
    void openVideoRequested();
    void openScriptRequested();
    void checkScriptRequested();

private:
    QAction *addAction(const QString &text, const QKeySequence &key);

    QWidget *m_panel;
    QWidget *m_window;
    QMenu *m_menu;
};
