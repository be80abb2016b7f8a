/*
 * Builds the cue holder hidden; the explicit hide() keeps it hidden when its parent is shown.
 */
#include "app/listbox.h"

TListBox::TListBox(QWidget *parent) : QWidget(parent)
{
    hide();
}
