/*
 * Turns a numbered string and its arguments into a picture that can be laid over the video.
 * Compose loads and fills the text, Paint or PaintLines draws it on a translucent box, and
 * ToBitmap copies the result into a plain pixel array. The functions share no state, so only the
 * data sets their order. Drawing is done in premultiplied alpha and handed out in straight alpha.
 */
#include "ui/LabelPainter.h"

#include <QFontMetrics>
#include <QPainter>

#include <algorithm>

#include "platform/StringTable.h"
#include "playback/VideoLabels.h"

QString LabelPainter::Compose(const StringTable& strings, const LabelText& text) {
  std::vector<QString> arguments;
  arguments.reserve(text.arguments.size());
  for (const std::u16string& argument : text.arguments) {
    arguments.push_back(QString::fromStdU16String(argument));
  }
  return FillArguments(QString::fromStdU16String(strings.Load(text.stringId)), arguments);
}

QString LabelPainter::FillArguments(const QString& text, const std::vector<QString>& arguments) {
  QString filled;
  filled.reserve(text.size());
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text[i];
    if (c == QLatin1Char('%') && i + 1 < text.size() && text[i + 1] >= QLatin1Char('1') &&
        text[i + 1] <= QLatin1Char('9')) {
      // %1 stands for index 0. A placeholder without an argument stays in the text: with two
      // arguments, %3 is copied as it is. One digit is read, so %12 is the first argument followed
      // by a 2.
      const size_t index = static_cast<size_t>(text[i + 1].unicode() - '1');
      if (index < arguments.size()) {
        filled += arguments[index];
        ++i;
        continue;
      }
    }
    filled += c;
  }
  return filled;
}

QImage LabelPainter::Paint(const QString& text, const QFont& font, int maxWidth) {
  if (text.isEmpty()) {
    return QImage();
  }
  return PaintLines({text}, font, maxWidth);
}

QImage LabelPainter::PaintLines(const std::vector<QString>& lines, const QFont& font, int maxWidth) {
  if (lines.empty()) {
    return QImage();
  }
  const QFontMetrics metrics(font);
  std::vector<QString> shown = lines;
  int widest = 0;
  for (QString& line : shown) {
    if (maxWidth > 0) {
      // At least 1 pixel is left for the text, so that a very narrow area never asks for a
      // negative width.
      const int room = std::max(1, maxWidth - 2 * VideoLabels::kMarginPixels - 2 * kPaddingX);
      line = metrics.elidedText(line, Qt::ElideRight, room);
    }
    widest = std::max(widest, metrics.horizontalAdvance(line));
  }
  const int width = widest + 2 * kPaddingX;
  const int lineHeight = metrics.height();
  // Two lines of a font 16 pixels high make a box of 2 * 16 + 2 * 2 = 36; the second line's top is
  // at 2 + 16 = 18.
  const int height = static_cast<int>(shown.size()) * lineHeight + 2 * kPaddingY;
  QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
  image.fill(QColor(0, 0, 0, kBoxAlpha));
  QPainter painter(&image);
  painter.setFont(font);
  painter.setPen(QColor::fromRgb(kTextRgb));
  for (size_t i = 0; i < shown.size(); ++i) {
    painter.drawText(QRect(kPaddingX, kPaddingY + static_cast<int>(i) * lineHeight, widest, lineHeight),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown[i]);
  }
  painter.end();
  return image.convertToFormat(QImage::Format_ARGB32);
}

LabelBitmap LabelPainter::ToBitmap(const QImage& image) {
  LabelBitmap bitmap;
  if (image.isNull()) {
    return bitmap;
  }
  const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
  bitmap.width = argb.width();
  bitmap.height = argb.height();
  bitmap.pixels.resize(static_cast<size_t>(bitmap.width) * bitmap.height);
  // Copied row by row through the scan lines into a packed array, where row y starts at y * width.
  for (int y = 0; y < bitmap.height; ++y) {
    const auto* row = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
    std::copy(row, row + bitmap.width, bitmap.pixels.begin() + static_cast<ptrdiff_t>(y) * bitmap.width);
  }
  return bitmap;
}

QImage LabelPainter::PaintRecordingMark(const QFont& font) {
  // kPaddingY is used on all four sides, so the box is square: a line height of 16 gives a disc of
  // 16 on a box of 20.
  const int diameter = std::max(4, QFontMetrics(font).height());
  const int side = diameter + 2 * kPaddingY;
  QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
  image.fill(QColor(0, 0, 0, kBoxAlpha));
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor::fromRgb(kRecordingMarkRgb));
  painter.drawEllipse(QRectF(kPaddingY, kPaddingY, diameter, diameter));
  painter.end();
  return image.convertToFormat(QImage::Format_ARGB32);
}
