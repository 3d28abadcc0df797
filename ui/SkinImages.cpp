#include "ui/SkinImages.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>

#include <cstdint>

#include "ui/MainWindowLayout.h"

qsizetype SkinImages::GifLength(const QByteArray& bytes) {
  const auto size = bytes.size();
  const auto byte = [&bytes](qsizetype at) { return static_cast<uint8_t>(bytes[at]); };
  // The colour table a packed field announces: 3 bytes a colour, 2^(n + 1) colours.
  const auto colourTable = [](uint8_t packed) -> qsizetype {
    return (packed & 0x80) != 0 ? 3 * (qsizetype{2} << (packed & 0x07)) : 0;
  };
  // Data sub-blocks: a length byte and that many bytes each, up to a length of 0. The position
  // after them, or -1 when the bytes end first.
  const auto subBlocks = [&](qsizetype at) -> qsizetype {
    while (at < size) {
      const uint8_t length = byte(at);
      at += 1 + length;
      if (length == 0) {
        return at;
      }
    }
    return -1;
  };

  // Signature and version, then the logical screen descriptor.
  constexpr qsizetype kHeaderBytes = 6 + 7;
  if (size < kHeaderBytes || !(bytes.startsWith("GIF87a") || bytes.startsWith("GIF89a"))) {
    return -1;
  }
  qsizetype at = kHeaderBytes + colourTable(byte(10));
  while (at >= 0 && at < size) {
    switch (byte(at)) {
      case 0x3B:  // the trailer
        return at + 1;
      case 0x21:  // an extension: its label, then its sub-blocks
        at = at + 2 <= size ? subBlocks(at + 2) : -1;
        break;
      case 0x2C: {  // an image: descriptor, local colour table, LZW code size, sub-blocks
        constexpr qsizetype kDescriptorBytes = 10;
        if (at + kDescriptorBytes > size) {
          return -1;
        }
        at += kDescriptorBytes + colourTable(byte(at + 9));
        at = at + 1 <= size ? subBlocks(at + 1) : -1;
        break;
      }
      default:
        return -1;
    }
  }
  return -1;
}

QImage SkinImages::LoadGif(const QString& path) {
  // A pipe or a device at the path would block the read or never end: only a plain file is read,
  // and only one of a skin's size.
  const QFileInfo info(path);
  if (!info.isFile() || info.size() > kMaxSkinBytes) {
    return {};
  }
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    return {};
  }
  // At most a byte more than a skin may hold: a file that grew meanwhile is refused too.
  QByteArray bytes = file.read(kMaxSkinBytes + 1);
  if (bytes.size() > kMaxSkinBytes) {
    return {};
  }
  // Qt's reader would draw what a GIF cut short still holds: only a whole one is decoded.
  const qsizetype length = GifLength(bytes);
  if (length < 0) {
    return {};
  }
  bytes.truncate(length);
  QBuffer buffer(&bytes);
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
