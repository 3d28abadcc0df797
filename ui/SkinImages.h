// The skins of the main window: the banner "top.gif" and the PTZ pad "ptz.gif" ("ptz_big.gif" on
// a screen at least 480 pixels wide), GIF files beside the program, drawn stretched into the
// banner and pad rectangles. A skin that is missing, larger than kMaxSkinBytes, not a whole GIF,
// cannot be decoded or has no width or height is not loaded, and the window leaves its rectangle
// unpainted.
//
// UI thread only.
#pragma once

#include <QImage>
#include <QString>

class SkinImages {
 public:
  static constexpr char kBannerFile[] = "top.gif";
  static constexpr char kPadFile[] = "ptz.gif";
  static constexpr char kLargePadFile[] = "ptz_big.gif";
  // A skin is a picture of a few hundred pixels a side, some kilobytes; a larger file is refused
  // before anything of it is read.
  static constexpr qint64 kMaxSkinBytes = qint64{4} << 20;

  // Loads the banner, then the pad for the screen width, from programDirectory. A file is read and
  // decoded whole and closed again at once.
  void LoadSkins(const QString& programDirectory, int screenWidth);
  // Forgets both images.
  void Release();

  // Null when the skin was not loaded.
  const QImage& Banner() const { return m_banner; }
  const QImage& Pad() const { return m_pad; }

  // A GIF file's picture, or a null image when the file is not a plain file of at most
  // kMaxSkinBytes, cannot be opened, or is not a whole GIF with a width and height.
  static QImage LoadGif(const QString& path);
  // The length of the GIF at the start of bytes: its blocks walked up to and including the
  // trailer; what follows the trailer is no part of it. -1 when bytes hold no whole GIF (no GIF
  // signature, an unknown block, or cut short before the trailer).
  static qsizetype GifLength(const QByteArray& bytes);

 private:
  QImage m_banner;
  QImage m_pad;
};
