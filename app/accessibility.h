#pragma once

class QWidget;

// What assistive technology (a screen reader over AT-SPI) is told of Cuevox's
// own widgets, where Qt's interfaces for plain widgets would tell less or
// something untrue:
// - the player's window is a frame named by its title, and its hidden parts
//   (the cue labels, the cue list) are not among its children;
// - a transport button is unavailable while it is drawn greyed, though the
//   keyboard still reaches it; the bar is a tool bar that never claims the
//   focus its buttons have;
// - the video panel is a panel named by the video open in it;
// - the volume slider's value is the volume (TVolumeAccessible);
// - a menu item's shortcut is given in AT-SPI's form, so screen readers say it.
//
// Installs the factory of these interfaces (once) and takes `window`, when
// given, as the player's window. Qt keeps an object's interface for the
// object's life once anything has asked for it, so the factory must be in
// place before the widgets are made; a window whose plain interface was made
// before this call gets the player window's one from now on.
void InstallAccessibility(QWidget *window = nullptr);
