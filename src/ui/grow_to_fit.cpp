// Growing a window to its wrapped texts.
#include "ui/grow_to_fit.h"

#include <QLayout>
#include <QWidget>

void GrowToFit(QWidget* window) {
  QLayout* layout = window->layout();
  if (layout == nullptr) return;
  layout->activate();
  // A top-level window does not follow its layout's height for width by itself.
  const int needed = layout->hasHeightForWidth() ? layout->totalHeightForWidth(window->width())
                                                 : layout->totalSizeHint().height();
  if (needed > window->height()) window->resize(window->width(), needed);
}
