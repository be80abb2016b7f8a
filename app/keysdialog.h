#pragma once

class QWidget;

// The list of keys, in a dialog over the window.
void ShowKeys(QWidget *parent);
