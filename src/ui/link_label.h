// Labels used as links (a book's title in its download window, the maker's address in the About
// box): their colours under light and dark palettes, and their use with the keyboard.
//
// Threads: user-interface thread only.
#pragma once

#include <QColor>

class QEvent;
class QLabel;
class QPalette;
class QString;

// Blue, and red under the pointer, on a light palette. On a dark palette, where fixed blue is hard
// to read, the palette's own link colour and a light red.
QColor LinkColour(const QPalette& palette, bool hovered);

// Reachable with Tab, with a name (an empty one keeps the label's text) and a description for
// screen readers.
void MakeKeyboardLink(QLabel* label, const QString& name, const QString& description);

// For the owner's event filter on the label: underlines it while it has the focus, and tells
// whether the event is a key that activates it (Enter, Return or Space).
bool IsLinkActivation(QLabel* label, const QEvent* event);
