#pragma once

#include <QList>
#include <QString>

// One line of the list of keys: the keys, and what they do.
struct KeyListEntry
{
    QString keys;
    QString action;
};

// Every key of the window, in the order they are listed: for the Keys
// window (the "Keys…" item of the panel's menu, F1).
QList<KeyListEntry> KeyList();

// The same as text, one a line with the keys padded to a column: for --help
// and the manual page.
QString KeyListText();
