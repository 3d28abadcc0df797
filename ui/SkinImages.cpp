#include "ui/SkinImages.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>

#include "ui/MainWindowLayout.h"

QImage SkinImages::LoadGif(const QString& path) {
  // A pipe or a device at the path would block the read or never end: only a plain file is read.
  if (!QFileInfo(path).isFile()) {
    return {};
  }
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    return {};
  }
  // A whole GIF ends with its trailer byte; Qt's reader would draw what a cut file still holds.
  const QByteArray bytes = file.readAll();
  if (bytes.isEmpty() || bytes.back() != '\x3B') {
    return {};
  }
  QBuffer buffer;
  buffer.setData(bytes);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer, "gif");
  reader.setAutoDetectImageFormat(false);
  QImage image = reader.read();
  if (image.isNull() || image.width() == 0 || image.height() == 0) {
    return {};
  }
  return image;
}

void SkinImages::LoadSkins(const QString& programDirectory, int screenWidth) {
  const QString folder = programDirectory + QLatin1Char('/');
  const bool large = screenWidth >= MainWindowLayout::kLargeScreenWidth;
  m_banner = LoadGif(folder + QLatin1String(kBannerFile));
  m_pad = LoadGif(folder + QLatin1String(large ? kLargePadFile : kPadFile));
}

void SkinImages::Release() {
  m_banner = QImage();
  m_pad = QImage();
}
