// The program's pictures, drawn with QPainter on a 24 x 24 grid and scaled to the size wanted.
#include "ui/icons.h"

#include <QFile>
#include <QPainter>
#include <QPainterPath>
#include <QTransform>
#include <functional>

namespace {

using Drawing = std::function<void(QPainter&)>;

// Supplies the program's icons from the desktop theme or packaged files where they exist, and
// otherwise draws them. A drawing function works on a 24 x 24 grid and knows nothing of pixels;
// this function sets up the scaling and DrawnIcon calls it once per size. The public functions at
// the end pair a theme name with a drawing, while the application's icon prefers the packaged
// pictures.
QPixmap Paint(int size, const Drawing& draw) {
  QPixmap pixmap(size, size);
  // A new pixmap's content is undefined, so it is cleared before anything is drawn.
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  // Pen widths scale as well: at 48 pixels the factor is 2 and a 1.2 outline becomes 2.4 pixels
  // wide.
  painter.scale(size / 24.0, size / 24.0);
  draw(painter);
  return pixmap;
}

// Draws each size separately instead of shrinking one picture, which keeps the lines crisp at 16
// pixels.
QIcon DrawnIcon(const Drawing& draw) {
  QIcon icon;
  for (int size : {16, 22, 24, 32, 48, 64}) icon.addPixmap(Paint(size, draw));
  return icon;
}

// The theme is asked at the time of the call; an icon fetched earlier is not redrawn by this
// function.
QIcon ThemedOrDrawn(const char* themeName, const Drawing& draw) {
  const QString name = QString::fromLatin1(themeName);
  if (QIcon::hasThemeIcon(name)) return QIcon::fromTheme(name);
  return DrawnIcon(draw);
}

QPen Outline(const QColor& colour, double width) {
  return QPen(colour, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

// The round body of the globe and the info sign: lit from the upper left, outlined.
void DrawShadedDisc(QPainter& p, const QColor& light, const QColor& dark, const QColor& outline) {
  // The light sits at (9, 8), 5 units from the disc's centre at (12, 12). The far edge is 5 + 9.5
  // = 14.5 away, just past the radius of 14, so the dark colour is reached there.
  QRadialGradient fill(QPointF(9, 8), 14);
  fill.setColorAt(0, light);
  fill.setColorAt(1, dark);
  p.setPen(Outline(outline, 1.2));
  p.setBrush(fill);
  p.drawEllipse(QRectF(2.5, 2.5, 19, 19));
}

void DrawGlobe(QPainter& p) {
  DrawShadedDisc(p, QColor(0x8f, 0xc8, 0xf5), QColor(0x1f, 0x6f, 0xc0), QColor(0x15, 0x4f, 0x8c));
  p.setBrush(Qt::NoBrush);
  p.setPen(Outline(QColor(255, 255, 255, 200), 1.0));
  p.drawEllipse(QRectF(8, 2.5, 8, 19));
  p.drawLine(QPointF(12, 2.8), QPointF(12, 21.2));
  p.drawLine(QPointF(3, 12), QPointF(21, 12));
  // Arc angles are in sixteenths of a degree, counter-clockwise from three o'clock. This one takes
  // the upper half of its ellipse and the next, starting at 180 degrees, the lower half, so the
  // parallels curve away from the equator.
  p.drawArc(QRectF(4, 5.5, 16, 5), 0, 180 * 16);
  p.drawArc(QRectF(4, 13.5, 16, 5), 180 * 16, 180 * 16);
}

void DrawDownload(QPainter& p) {
  p.setPen(Outline(QColor(0x4a, 0x4a, 0x4a), 1.2));
  p.setBrush(QColor(0xd8, 0xd8, 0xd8));
  // The tray is drawn first so that the arrow's tip, at y = 18, lies over its top edge at y = 16.
  p.drawRoundedRect(QRectF(2.5, 16, 19, 5.5), 1.5, 1.5);
  QPainterPath arrow;
  arrow.moveTo(9, 2.5);
  arrow.lineTo(15, 2.5);
  arrow.lineTo(15, 10);
  arrow.lineTo(19, 10);
  arrow.lineTo(12, 18);
  arrow.lineTo(5, 10);
  arrow.lineTo(9, 10);
  arrow.closeSubpath();
  QLinearGradient fill(QPointF(0, 2), QPointF(0, 18));
  fill.setColorAt(0, QColor(0x7e, 0xd3, 0x4f));
  fill.setColorAt(1, QColor(0x2e, 0x8b, 0x1f));
  p.setPen(Outline(QColor(0x1f, 0x5e, 0x14), 1.2));
  p.setBrush(fill);
  p.drawPath(arrow);
}

void DrawGear(QPainter& p) {
  QPainterPath gear;
  const QPointF centre(12, 12);
  const int teeth = 8;
  for (int i = 0; i < teeth; ++i) {
    QTransform turn;
    turn.translate(centre.x(), centre.y());
    // Eight teeth stand 45 degrees apart. The turn is about the origin, so a tooth is laid out
    // around (0, 0) and then moved to the centre.
    turn.rotate(i * 360.0 / teeth);
    QPainterPath tooth;
    // The tooth reaches from 4.5 to 10.5 units out; the ring's radius of 7.5 hides its inner half
    // and leaves 3 units showing.
    tooth.addRoundedRect(QRectF(-2.2, -10.5, 4.4, 6), 1, 1);
    // Uniting the shapes gives a single outline; drawn one by one, they would show lines where
    // teeth and ring overlap.
    gear = gear.united(turn.map(tooth));
  }
  QPainterPath ring;
  ring.addEllipse(centre, 7.5, 7.5);
  gear = gear.united(ring);
  QPainterPath hole;
  hole.addEllipse(centre, 3, 3);
  // Cut out of the path and not painted over, so the background shows through the hole.
  gear = gear.subtracted(hole);
  QLinearGradient fill(QPointF(0, 2), QPointF(0, 22));
  fill.setColorAt(0, QColor(0xc4, 0xc8, 0xcc));
  fill.setColorAt(1, QColor(0x6b, 0x72, 0x78));
  p.setPen(Outline(QColor(0x3c, 0x40, 0x44), 1.0));
  p.setBrush(fill);
  p.drawPath(gear);
}

void DrawInfo(QPainter& p) {
  DrawShadedDisc(p, QColor(0x6c, 0xa8, 0xf0), QColor(0x1a, 0x4f, 0xa8), QColor(0x12, 0x3a, 0x7c));
  p.setPen(Qt::NoPen);
  p.setBrush(Qt::white);
  p.drawEllipse(QRectF(10.5, 5.5, 3, 3));
  p.drawRoundedRect(QRectF(10.6, 10, 2.8, 8.5), 1, 1);
}

void DrawMagnifier(QPainter& p) {
  p.setPen(Outline(QColor(0x55, 0x3a, 0x1c), 3.2));
  // The handle goes first, and the lens then covers its rounded inner end.
  p.drawLine(QPointF(15, 15), QPointF(21, 21));
  p.setPen(Outline(QColor(0x40, 0x40, 0x40), 1.8));
  p.setBrush(QColor(0xd6, 0xea, 0xfb));
  p.drawEllipse(QRectF(3, 3, 13, 13));
}

void DrawApplication(QPainter& p) {
  QLinearGradient back(QPointF(0, 0), QPointF(0, 24));
  back.setColorAt(0, QColor(0xf2, 0x9b, 0x38));
  back.setColorAt(1, QColor(0xc0, 0x5a, 0x12));
  p.setPen(Qt::NoPen);
  p.setBrush(back);
  p.drawRoundedRect(QRectF(1, 1, 22, 22), 4.5, 4.5);
  // An open book.
  p.setPen(Outline(QColor(0x6b, 0x33, 0x0a), 0.8));
  p.setBrush(QColor(0xff, 0xf8, 0xe8));
  QPainterPath left;
  // The pages mirror each other about the spine at x = 12: a control point at 9.5 here is at 14.5
  // on the right.
  left.moveTo(12, 9);
  left.cubicTo(9.5, 7.6, 6.5, 7.6, 4, 8.5);
  left.lineTo(4, 19);
  left.cubicTo(6.5, 18.1, 9.5, 18.1, 12, 19.5);
  left.closeSubpath();
  QPainterPath right;
  right.moveTo(12, 9);
  right.cubicTo(14.5, 7.6, 17.5, 7.6, 20, 8.5);
  right.lineTo(20, 19);
  right.cubicTo(17.5, 18.1, 14.5, 18.1, 12, 19.5);
  right.closeSubpath();
  p.drawPath(left);
  p.drawPath(right);
  // Sound rising from it.
  p.setBrush(Qt::NoBrush);
  p.setPen(Outline(Qt::white, 1.3));
  // Both arcs are centred on the top: 30 + 120 / 2 and 35 + 110 / 2 are each 90 degrees.
  p.drawArc(QRectF(9, 3.2, 6, 5), 30 * 16, 120 * 16);
  p.drawArc(QRectF(7, 1.6, 10, 6), 35 * 16, 110 * 16);
}

}  // namespace

QIcon OpenAudiobookPageIcon() { return ThemedOrDrawn("internet-web-browser", DrawGlobe); }
QIcon DownloadAudiobookIcon() { return ThemedOrDrawn("folder-download", DrawDownload); }
QIcon SettingsIcon() { return ThemedOrDrawn("preferences-system", DrawGear); }
QIcon AboutIcon() { return ThemedOrDrawn("help-about", DrawInfo); }
QIcon SearchGoIcon() { return ThemedOrDrawn("edit-find", DrawMagnifier); }

// The packaged pictures (resources of this library) when they are linked in, so that the window
// and the desktop show the same icon; the drawing otherwise.
QIcon ApplicationIcon() {
  QIcon icon;
  for (int size : {16, 24, 32, 48, 64, 128, 256}) {
    const QString path = QStringLiteral(":/icons/talewick-pro-%1.png").arg(size);
    // Sizes that are not linked in are skipped; a single one found is enough to keep the drawing
    // from being used.
    if (QFile::exists(path)) icon.addFile(path, QSize(size, size));
  }
  return icon.isNull() ? DrawnIcon(DrawApplication) : icon;
}

// Callers should not count on the exact size, since QIcon may return a smaller pixmap than asked
// for. The drawing steps in when it returns none.
QPixmap ApplicationPicture(int size) {
  const QIcon icon = ApplicationIcon();
  const QPixmap pixmap = icon.pixmap(size, size);
  return pixmap.isNull() ? Paint(size, DrawApplication) : pixmap;
}
