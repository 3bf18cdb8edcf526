/*
 * Paints the page's background and creates its controls as Qt children, which the page then owns.
 * A click travels from the control's signal through a lambda holding the message code to Send, and
 * from there to the sender given at construction. Text that is too wide is met by shrinking the
 * font, never by changing a frame.
 */
#include "app/ui/TabPage.h"

#include <QCheckBox>
#include <QFontMetrics>
#include <QLabel>
#include <QPainter>
#include <QPushButton>

#include "app/kit/InterfaceDefs.h"
#include "platform/Resources.h"
#include "settings/BuiltInResources.h"
#include "settings/StringTable.h"

QString StringText(TextId id) {
  const char* text = LoadString(id);
  return QString::fromUtf8(text != nullptr ? text : "");
}

TabPage::TabPage(const char* name, sender_func sender) : sender_(std::move(sender)) {
  setObjectName(name);
  setAutoFillBackground(false);
}

const QImage& TabPage::BackgroundPicture() {
  // Initialised at the first call only. A failure is remembered as well: the null image stays, and
  // paintEvent then draws the plain colour.
  static const QImage picture = [] {
    // The application's own picture, whichever translation is loaded.
    BResources resources;
    if (resources.SetTo(kBuiltInResources, kBuiltInResourcesSize) != B_OK) return QImage();
    size_t size = 0;
    const void* bytes = resources.LoadResource('JPEG', 0, &size);
    if (bytes == nullptr) return QImage();
    return QImage::fromData(static_cast<const uchar*>(bytes), static_cast<int>(size), "JPEG");
  }();
  return picture;
}

void TabPage::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // The fill comes first because the picture is drawn at its own size and may leave part of the
  // page uncovered.
  painter.fillRect(rect(), QColor(220, 255, 220));
  const QImage& picture = BackgroundPicture();
  if (!picture.isNull()) painter.drawImage(QPoint(0, 0), picture);
}

void TabPage::Send(uint32 what) const {
  // A page made with an empty sender drops its messages; calling an empty std::function would
  // throw.
  if (sender_) sender_(what);
}

QPushButton* TabPage::AddButton(BRect frame, TextId textId, uint32 what, bool enabled) {
  QPushButton* button = new QPushButton(StringText(textId), this);
  button->setGeometry(ToQRect(frame));
  QFont font = PlainFont(12);
  // Leaves 8 pixels for the button's edges: a 100-pixel button takes text up to 92 wide. The size
  // falls from 12 by single pixels and stops at 9, even if the text is still too wide.
  while (font.pixelSize() > 9 &&
         QFontMetrics(font).horizontalAdvance(button->text()) > button->width() - 8) {
    font.setPixelSize(font.pixelSize() - 1);
  }
  button->setFont(font);
  button->setEnabled(enabled);
  connect(button, &QPushButton::clicked, this, [this, what]() { Send(what); });
  return button;
}

QLabel* TabPage::AddLabel(BRect frame, const QString& text, const char* name) {
  QLabel* label = new QLabel(text, this);
  if (name != nullptr) label->setObjectName(name);
  label->setGeometry(ToQRect(frame));
  label->setFont(BoldFont(14));
  label->setAttribute(Qt::WA_TranslucentBackground);
  label->setAutoFillBackground(false);
  label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  FitLabelText(label);
  return label;
}

void FitLabelText(QLabel* label) {
  // The frames were laid out for a narrower face than the fonts here; a text
  // that would not fit is set a little smaller rather than cut.
  QFont font = BoldFont(14);
  // Tries 14, 13 and so on down to 9, where it stops whether or not the text fits. The label needs
  // its text and geometry beforehand.
  while (font.pixelSize() > 9 &&
         QFontMetrics(font).horizontalAdvance(label->text()) > label->width()) {
    font.setPixelSize(font.pixelSize() - 1);
  }
  label->setFont(font);
}

QCheckBox* TabPage::AddCheckBox(BRect frame, TextId textId, uint32 what, const char* name) {
  QCheckBox* box = new QCheckBox(StringText(textId), this);
  box->setObjectName(name);
  box->setGeometry(ToQRect(frame));
  box->setFont(BoldFont(14));
  box->setAttribute(Qt::WA_TranslucentBackground);
  // clicked, unlike toggled, is not emitted by setChecked, so setting the box from code sends no
  // message.
  connect(box, &QCheckBox::clicked, this, [this, what]() { Send(what); });
  return box;
}
