/*
 * Renders a widget to a PNG with grab(), which works without showing it; a folder that can't be
 * made surfaces as a failed save.
 */
#include "app/kit/WidgetPicture.h"

#include <QDir>
#include <QPixmap>
#include <QWidget>

bool save_widget_picture(QWidget* widget, const std::string& folder, const std::string& name) {
  if (widget == nullptr) return false;
  QDir().mkpath(QString::fromStdString(folder));
  QPixmap picture = widget->grab();
  return picture.save(QString::fromStdString(folder + "/" + name + ".png"), "PNG");
}
