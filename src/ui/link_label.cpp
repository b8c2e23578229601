// Link labels.
#include "ui/link_label.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPalette>

namespace {

// How much lighter than the window a link on a dark palette must be to read well.
constexpr int kMinContrast = 100;

bool IsDark(const QPalette& palette) { return palette.color(QPalette::Window).lightness() < 128; }

}  // namespace

QColor LinkColour(const QPalette& palette, bool hovered) {
  if (!IsDark(palette)) return hovered ? QColor(0xff, 0x00, 0x00) : QColor(0x00, 0x00, 0xff);
  if (hovered) return QColor(0xff, 0x80, 0x80);
  const QColor link = palette.color(QPalette::Link);
  // A dark palette that kept the light one's deep blue gets a lighter one.
  const int contrast = link.lightness() - palette.color(QPalette::Window).lightness();
  return contrast < kMinContrast ? QColor(0x80, 0xb0, 0xff) : link;
}

void MakeKeyboardLink(QLabel* label, const QString& name, const QString& description) {
  label->setFocusPolicy(Qt::TabFocus);
  if (!name.isEmpty()) label->setAccessibleName(name);
  label->setAccessibleDescription(description);
}

bool IsLinkActivation(QLabel* label, const QEvent* event) {
  switch (event->type()) {
    case QEvent::FocusIn:
    case QEvent::FocusOut: {
      QFont font = label->font();
      font.setUnderline(event->type() == QEvent::FocusIn);
      label->setFont(font);
      return false;
    }
    case QEvent::KeyPress: {
      const int key = static_cast<const QKeyEvent*>(event)->key();
      return key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space;
    }
    default:
      return false;
  }
}
