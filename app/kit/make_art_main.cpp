// vesk_art: draws the application's pictures and icons and writes them into
// a folder: "main.jpg" (the background of the main window's tabs) and, for
// each icon, NAME.icon32 and NAME.icon16 in the icon colour map (ColorMap.h).
// The results are kept in app/resources/ and built into the program; run
// this again only to change the art:
//   QT_QPA_PLATFORM=offscreen build/app/kit/vesk_art app/resources
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <cmath>
#include <cstdio>
#include <fstream>

#include "app/kit/ColorMap.h"

namespace {

// Draws a rim, a hub and three spokes 120 degrees apart, all scaled by radius. The rim line is
// centred on radius, so its inner edge lies at 0.96 of it. The spokes stop at 0.92, and the pen's
// default square cap adds half the pen width, 0.04, so they just meet the rim: for radius 48 that
// is 44.16 + 1.92 = 46.08.
void DrawReel(QPainter& painter, QPointF centre, double radius, QColor rim, QColor hub) {
  painter.setPen(QPen(rim, radius * 0.08));
  painter.setBrush(Qt::NoBrush);
  painter.drawEllipse(centre, radius, radius);
  painter.setBrush(hub);
  painter.drawEllipse(centre, radius * 0.3, radius * 0.3);
  for (int spoke = 0; spoke < 3; spoke++) {
    double angle = spoke * 2 * M_PI / 3 + 0.4;
    painter.drawLine(centre + QPointF(std::cos(angle), std::sin(angle)) * radius * 0.3,
                     centre + QPointF(std::cos(angle), std::sin(angle)) * radius * 0.92);
  }
}

QImage Background() {
  QImage image(600, 440, QImage::Format_RGB32);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  QLinearGradient sky(0, 0, 0, image.height());
  sky.setColorAt(0, QColor(232, 255, 232));
  sky.setColorAt(1, QColor(190, 232, 205));
  painter.fillRect(image.rect(), sky);
  // Soft bands sweeping across the lower part, like tape running off a reel.
  for (int band = 0; band < 5; band++) {
    QPainterPath path;
    // y runs through 250, 264, 278, 292 and 306 while the alpha below falls through 60, 52, 44, 36
    // and 28, so the lower bands are fainter.
    double y = 250 + band * 14;
    // The curve starts at -10 and ends at 610 so that its cut ends lie outside the 600 wide
    // picture.
    path.moveTo(-10, y);
    path.cubicTo(140, y - 40, 360, y + 30, 610, y - 20);
    painter.setPen(QPen(QColor(120, 190, 150, 60 - band * 8), 6));
    painter.drawPath(path);
  }
  // Two faint reels at the right, where no label reaches.
  QColor rim(90, 160, 120, 70), hub(90, 160, 120, 45);
  DrawReel(painter, QPointF(400, 95), 48, rim, hub);
  DrawReel(painter, QPointF(420, 205), 30, rim, hub);
  // A light glow behind the button column.
  QRadialGradient glow(90, 160, 140);
  glow.setColorAt(0, QColor(255, 255, 255, 90));
  glow.setColorAt(1, QColor(255, 255, 255, 0));
  // Past its radius the gradient goes on with its last colour, which has alpha 0, so filling the
  // whole picture changes nothing out there.
  painter.fillRect(image.rect(), glow);
  return image;
}

QImage Canvas() {
  QImage image(64, 64, QImage::Format_ARGB32);
  // A new QImage has uninitialised pixels, so it must be filled before anything is painted over
  // it. The icon shapes below use the coordinates of this 64 by 64 canvas.
  image.fill(Qt::transparent);
  return image;
}

// Reels and label strip are placed as fractions of box, while the pen widths and the corner radius
// are fixed and so look heavier in a small box. For the box (4, 12, 56, 40) the reels have radius
// 9.6 and centres (20.8, 28.8) and (43.2, 28.8), and the strip starts at (15.2, 44) and measures
// 33.6 by 4. The painter's pen and brush are left changed.
void DrawCartridge(QPainter& painter, QRectF box) {
  painter.setPen(QPen(QColor(20, 30, 80), 2.5));
  painter.setBrush(QColor(50, 90, 200));
  painter.drawRoundedRect(box, 5, 5);
  double radius = box.height() * 0.24;
  QPointF left(box.left() + box.width() * 0.3, box.center().y() - box.height() * 0.08);
  QPointF right(box.left() + box.width() * 0.7, left.y());
  painter.setBrush(Qt::white);
  painter.setPen(QPen(QColor(20, 30, 80), 2));
  painter.drawEllipse(left, radius, radius);
  painter.drawEllipse(right, radius, radius);
  painter.setBrush(QColor(20, 30, 80));
  painter.drawEllipse(left, radius * 0.35, radius * 0.35);
  painter.drawEllipse(right, radius * 0.35, radius * 0.35);
  painter.fillRect(QRectF(box.left() + box.width() * 0.2, box.bottom() - box.height() * 0.2,
                          box.width() * 0.6, box.height() * 0.1),
                   QColor(255, 220, 60));
}

// The outline skips the top right corner, going from (42, 4) straight to (54, 16). The grey
// triangle drawn afterwards has that slanted edge as its long side and reads as the folded corner.
void DrawPage(QPainter& painter) {
  QPainterPath page;
  page.moveTo(12, 4);
  page.lineTo(42, 4);
  page.lineTo(54, 16);
  page.lineTo(54, 60);
  page.lineTo(12, 60);
  page.closeSubpath();
  painter.setPen(QPen(QColor(40, 40, 40), 2.5));
  painter.setBrush(QColor(250, 250, 250));
  painter.drawPath(page);
  painter.setBrush(QColor(200, 200, 200));
  QPainterPath fold;
  fold.moveTo(42, 4);
  fold.lineTo(42, 16);
  fold.lineTo(54, 16);
  fold.closeSubpath();
  painter.drawPath(fold);
}

QImage ApplicationIcon() {
  QImage image = Canvas();
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  DrawCartridge(painter, QRectF(4, 12, 56, 40));
  return image;
}

QImage BackupFileIcon() {
  QImage image = Canvas();
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  DrawPage(painter);
  // Drawn after the page so that it covers it; the box spans 16 to 50 across and 30 to 54 down,
  // inside the page's 12 to 54 and 4 to 60.
  DrawCartridge(painter, QRectF(16, 30, 34, 24));
  return image;
}

QImage DatabaseIcon() {
  QImage image = Canvas();
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(QColor(90, 40, 0), 2.5));
  // The layers start at y 40, 25 and 10 and are painted from the bottom up, so each upper one
  // covers part of the lid below it. Within a layer the lid comes last and hides the top edge of
  // the body.
  for (int layer = 2; layer >= 0; layer--) {
    double top = 10 + layer * 15;
    painter.setBrush(QColor(240, 150, 40));
    painter.drawRect(QRectF(10, top + 6, 44, 15));
    painter.drawEllipse(QRectF(10, top + 14, 44, 14));
    painter.setBrush(QColor(255, 200, 100));
    painter.drawEllipse(QRectF(10, top, 44, 14));
  }
  return image;
}

QImage LanguageFileIcon() {
  QImage image = Canvas();
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  DrawPage(painter);
  painter.setPen(QPen(QColor(0, 110, 40), 2.5));
  painter.setBrush(QColor(120, 220, 140));
  QPainterPath bubble;
  bubble.addRoundedRect(QRectF(16, 22, 34, 24), 6, 6);
  bubble.moveTo(22, 46);
  bubble.lineTo(20, 55);
  bubble.lineTo(30, 46);
  // The tail touches the box along y 46; simplified() merges the two subpaths before the outline
  // is stroked.
  painter.drawPath(bubble.simplified());
  QFont font;
  font.setPixelSize(17);
  font.setBold(true);
  painter.setFont(font);
  painter.setPen(QColor(0, 60, 20));
  // The text is centred in the box alone, without the tail, so it sits in the middle of the
  // bubble.
  painter.drawText(QRectF(16, 22, 34, 24), Qt::AlignCenter, "Aa");
  return image;
}

// A file that cannot be opened leaves the stream in a failed state; write() then does nothing and
// the result is false.
bool WriteBytes(const std::string& path, const std::vector<uint8>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

// Stops at the first failure, so the 16 pixel file is not tried when the 32 pixel one could not be
// written.
bool WriteIcon(const std::string& folder, const char* name, const QImage& image) {
  return WriteBytes(folder + "/" + name + ".icon32", icon_to_color_map(image, 32)) &&
         WriteBytes(folder + "/" + name + ".icon16", icon_to_color_map(image, 16));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: vesk_art FOLDER\n");
    return 2;
  }
  // Must exist before the icons are drawn, because LanguageFileIcon uses a font and Qt needs the
  // application object for that.
  QGuiApplication app(argc, argv);
  std::string folder = argv[1];
  bool ok = Background().save(QString::fromStdString(folder + "/main.jpg"), "JPEG", 88);
  // After a failure the remaining pictures are neither drawn nor written; files already written
  // stay in the folder.
  ok = ok && WriteIcon(folder, "application", ApplicationIcon());
  ok = ok && WriteIcon(folder, "backup_file", BackupFileIcon());
  ok = ok && WriteIcon(folder, "database", DatabaseIcon());
  ok = ok && WriteIcon(folder, "language_file", LanguageFileIcon());
  if (!ok) {
    fprintf(stderr, "vesk_art: could not write into %s\n", folder.c_str());
    return 1;
  }
  return 0;
}
