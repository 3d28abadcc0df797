// The skins of the main window: the banner "top.gif" and the PTZ pad "ptz.gif" ("ptz_big.gif" on
// a screen at least 480 pixels wide), GIF files beside the program, drawn stretched into the
// banner and pad rectangles. A skin that is missing, is not a GIF, cannot be decoded or has no
// width or height is not loaded, and the window leaves its rectangle unpainted.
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

  // Loads the banner, then the pad for the screen width, from programDirectory. A file is decoded
  // whole and closed again at once.
  void LoadSkins(const QString& programDirectory, int screenWidth);
  // Forgets both images.
  void Release();

  // Null when the skin was not loaded.
  const QImage& Banner() const { return m_banner; }
  const QImage& Pad() const { return m_pad; }

  // A GIF file's picture, or a null image when the file cannot be opened or is not a whole GIF
  // (one cut short lacks its trailer) with a width and height.
  static QImage LoadGif(const QString& path);

 private:
  QImage m_banner;
  QImage m_pad;
};
