#pragma once

#include <QString>

// Every key of the window, one a line: for --help, the "Keys…" item of the
// panel's menu and the manual page.
QString KeyListText();
