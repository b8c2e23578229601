// Growing a window whose wrapped texts need more lines than it has room for.
//
// Threads: user-interface thread only.
#pragma once

class QWidget;

// Makes window (laid out, with word-wrapping labels) tall enough for its layout at its current
// width; it never shrinks it. A window without a layout is left alone.
void GrowToFit(QWidget* window);
