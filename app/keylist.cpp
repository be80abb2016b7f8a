/*
 * Holds the table of keys and their actions as untranslated source text and turns it into two
 * forms: a list of translated pairs, and plain text with the keys padded to a column. The table is
 * constant and is translated afresh on every call, so both forms follow the translators installed
 * at that moment. The text is built from the list, so the two agree in wording and order, and a
 * new key needs a row in the table alone.
 */
#include "app/keylist.h"

#include <QCoreApplication>
#include <iterator>

namespace {

// Both pointers lead to string literals, which live as long as the program, so a row owns nothing
// and is never freed.
struct KeyListLine
{
    const char *keys;
    const char *action;
};

// QT_TRANSLATE_NOOP leaves the literal as it is and only marks it for lupdate; the lookup itself
// waits for KeyList(), because these rows are set up before main() can install a translator. The
// order of the rows is the order shown.
const KeyListLine Lines[] = {
    {QT_TRANSLATE_NOOP("Keys", "Tab"), QT_TRANSLATE_NOOP("Keys", "move between Play, Pause and the volume")},
    {QT_TRANSLATE_NOOP("Keys", "Left, Right"), QT_TRANSLATE_NOOP("Keys", "move between Play and Pause")},
    {QT_TRANSLATE_NOOP("Keys", "Space"), QT_TRANSLATE_NOOP("Keys", "press the focused button")},
    {QT_TRANSLATE_NOOP("Keys", "Up, Down, Page Up/Down"), QT_TRANSLATE_NOOP("Keys", "move the volume slider")},
    {QT_TRANSLATE_NOOP("Keys", "Ctrl+O"), QT_TRANSLATE_NOOP("Keys", "open a video")},
    {QT_TRANSLATE_NOOP("Keys", "Ctrl+Shift+O"), QT_TRANSLATE_NOOP("Keys", "open a script")},
    {QT_TRANSLATE_NOOP("Keys", "Menu, Shift+F10"), QT_TRANSLATE_NOOP("Keys", "the video panel's menu")},
    {QT_TRANSLATE_NOOP("Keys", "Ctrl+Left, Ctrl+Right"), QT_TRANSLATE_NOOP("Keys", "back or forward 5 seconds")},
    {QT_TRANSLATE_NOOP("Keys", "Ctrl+Shift+Left/Right"), QT_TRANSLATE_NOOP("Keys", "back or forward 30 seconds")},
    {QT_TRANSLATE_NOOP("Keys", "Ctrl+Home"), QT_TRANSLATE_NOOP("Keys", "to the start")},
    {QT_TRANSLATE_NOOP("Keys", "Ctrl+Up, Ctrl+Down"), QT_TRANSLATE_NOOP("Keys", "to the previous or next cue")},
    {QT_TRANSLATE_NOOP("Keys", "Ctrl+T"), QT_TRANSLATE_NOOP("Keys", "say the time")},
    {QT_TRANSLATE_NOOP("Keys", "Ctrl+E"), QT_TRANSLATE_NOOP("Keys", "extended description on or off")},
    {QT_TRANSLATE_NOOP("Keys", "F1"), QT_TRANSLATE_NOOP("Keys", "this list of keys")},
    {QT_TRANSLATE_NOOP("Keys", "F2"), QT_TRANSLATE_NOOP("Keys", "the description as text on or off")},
    {QT_TRANSLATE_NOOP("Keys", "F3, F4"), QT_TRANSLATE_NOOP("Keys", "less or more ducking of the video's sound")},
    {QT_TRANSLATE_NOOP("Keys", "F5, F6"), QT_TRANSLATE_NOOP("Keys", "voice slower or faster")},
    {QT_TRANSLATE_NOOP("Keys", "F7, F8"), QT_TRANSLATE_NOOP("Keys", "voice lower or higher")},
    {QT_TRANSLATE_NOOP("Keys", "F9, F10"), QT_TRANSLATE_NOOP("Keys", "voice softer or louder")},
    {QT_TRANSLATE_NOOP("Keys", "F11, double-click"),
     QT_TRANSLATE_NOOP("Keys", "full screen on or off; Escape leaves it")},
    {QT_TRANSLATE_NOOP("Keys", "Ctrl+Shift+E"), QT_TRANSLATE_NOOP("Keys", "export a described version")},
    {QT_TRANSLATE_NOOP("Keys", "Ctrl+L"), QT_TRANSLATE_NOOP("Keys", "the script pane on or off")},
    {QT_TRANSLATE_NOOP("Keys", "Ctrl+D"), QT_TRANSLATE_NOOP("Keys", "a new description here")},
    {QT_TRANSLATE_NOOP("Keys", "Alt+Enter"), QT_TRANSLATE_NOOP("Keys", "edit the description")},
    {QT_TRANSLATE_NOOP("Keys", "Alt+Left, Alt+Right"), QT_TRANSLATE_NOOP("Keys", "its start 0.1 s earlier or later")},
    {QT_TRANSLATE_NOOP("Keys", "Alt+Shift+Left/Right"), QT_TRANSLATE_NOOP("Keys", "its start 1 s earlier or later")},
    {QT_TRANSLATE_NOOP("Keys", "Alt+Down, Alt+Up"), QT_TRANSLATE_NOOP("Keys", "its end 0.1 s earlier or later")},
    {QT_TRANSLATE_NOOP("Keys", "Alt+Shift+Down/Up"), QT_TRANSLATE_NOOP("Keys", "its end 1 s earlier or later")},
    {QT_TRANSLATE_NOOP("Keys", "Alt+Home, Alt+End"), QT_TRANSLATE_NOOP("Keys", "its start or end to now")},
    {QT_TRANSLATE_NOOP("Keys", "Alt+Delete, Delete"), QT_TRANSLATE_NOOP("Keys", "delete the description")},
    {QT_TRANSLATE_NOOP("Keys", "Ctrl+G"), QT_TRANSLATE_NOOP("Keys", "go to the description")},
    {QT_TRANSLATE_NOOP("Keys", "F12"), QT_TRANSLATE_NOOP("Keys", "hear the description")},
    {QT_TRANSLATE_NOOP("Keys", "Ctrl+PgDn, Ctrl+PgUp"), QT_TRANSLATE_NOOP("Keys", "the next or previous pause")},
    {QT_TRANSLATE_NOOP("Keys", "Alt+PgUp, Alt+PgDn"), QT_TRANSLATE_NOOP("Keys", "find longer or shorter pauses")},
    {QT_TRANSLATE_NOOP("Keys", "Ctrl+Z, Ctrl+Shift+Z"), QT_TRANSLATE_NOOP("Keys", "undo or redo")},
    {QT_TRANSLATE_NOOP("Keys", "Ctrl+S, Ctrl+Shift+S"), QT_TRANSLATE_NOOP("Keys", "save the script, or save as")},
};

} // namespace

// The context passed to translate() has to be the same "Keys" as in the table's macros. If the
// lookup finds nothing, Qt gives back the source text, so an untranslated row still reads in
// English.
QList<KeyListEntry> KeyList()
{
    QList<KeyListEntry> list;
    // std::size takes the row count from the array itself, so one allocation is enough however
    // many rows are added.
    list.reserve(std::size(Lines));
    for (const KeyListLine &line : Lines)
        list.append({QCoreApplication::translate("Keys", line.keys),
                     QCoreApplication::translate("Keys", line.action)});
    return list;
}

QString KeyListText()
{
    // "Up, Down, Page Up/Down move the volume slider": the longest keys and
    // one space set the column.
    qsizetype width = 0;
    // Kept in a local so that both passes below measure and pad the same strings, and the table is
    // translated once.
    const QList<KeyListEntry> list = KeyList();
    for (const KeyListEntry &entry : list)
        width = std::max(width, entry.keys.size());
    QString text;
    // In the source text the widest keys are 22 characters, so "Tab" gets 19 spaces of padding and
    // then the separating one, and its action starts after 23 characters. The last line ends in a
    // newline too.
    for (const KeyListEntry &entry : list)
        text += entry.keys.leftJustified(width) + u' ' + entry.action + u'\n';
    return text;
}
