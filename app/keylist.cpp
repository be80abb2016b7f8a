#include "app/keylist.h"

#include <QCoreApplication>

QString KeyListText()
{
    return QCoreApplication::translate("Keys",
        "Tab                    move between Play, Pause and the volume\n"
        "Left, Right            move between Play and Pause\n"
        "Space                  press the focused button\n"
        "Up, Down, Page Up/Down move the volume slider\n"
        "Ctrl+O                 open a video\n"
        "Ctrl+Shift+O           open a script\n"
        "Menu, Shift+F10        the video panel's menu\n"
        "Ctrl+Left, Ctrl+Right  back or forward 5 seconds\n"
        "Ctrl+Shift+Left/Right  back or forward 30 seconds\n"
        "Ctrl+Home              to the start\n"
        "Ctrl+Up, Ctrl+Down     to the previous or next cue\n"
        "Ctrl+T                 say the time\n"
        "Ctrl+E                 extended description on or off\n"
        "F1                     this list of keys\n"
        "F2                     the description as text on or off\n"
        "F3, F4                 less or more ducking of the video's sound\n"
        "F5, F6                 voice slower or faster\n"
        "F7, F8                 voice lower or higher\n"
        "F9, F10                voice softer or louder\n"
        "F11, double-click      full screen on or off; Escape leaves it\n");
}
