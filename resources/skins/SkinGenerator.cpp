// Draws the main window's skins and the application icon, so that no image of the bundle exists
// only as a hand-made binary:
//   top.gif      480 x 108  the banner (drawn stretched to 240 x 54 on a 240-pixel screen)
//   ptz.gif      220 x 20   the PTZ pad of a small screen
//   ptz_big.gif  440 x 40   the PTZ pad of a screen at least 480 pixels wide
//   app-icon.png        64 x 64    the application's icon (built into the program)
//   corvina-player.png  256 x 256  the same for the desktop entry
//
//   corvina-skins SKIN_FOLDER ICON_FOLDER
//
// The pad is eleven equal cells; each icon says what the agent server does with the cell's
// command: tilt up and down (11, 12), pan left and right (9, 10), zoom in and out (6, 5), focus
// near and far (13, 14), iris open and close (7, 8), then the camera of the snapshot. The banner's
// top-right corner, where a tap opens the exit question, carries a red close mark covering that
// corner on both screen sizes; its lower half, under the channel list and the buttons, is plain.
#include <QColor>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QString>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <utility>

#include "resources/skins/GifWriter.h"

namespace {

const QColor kNavy(0x1B, 0x2A, 0x41);
const QColor kNavyLight(0x2C, 0x4A, 0x70);
const QColor kStrip(0xD9, 0xE1, 0xEA);
const QColor kTile(0x34, 0x49, 0x5E);
const QColor kTileEdge(0x5D, 0x7A, 0x96);
const QColor kSnapshotTile(0x1E, 0x6B, 0x52);
const QColor kIcon(0xFF, 0xFF, 0xFF);
const QColor kExit(0xC0, 0x39, 0x2B);
// The pad is drawn on the bottom band's colour (0xE6DED0 as a Windows colour value), which is its
// transparent colour: the band shows between the cells, and antialiased edges blend into it.
const QRgb kTransparentKey = qRgb(0xD0, 0xDE, 0xE6);

// Reduces the picture to at most 256 colours (fewer bits per channel until they fit) and makes
// the GIF of it; the key colour, if given, becomes the transparent one.
GifImage ToGif(const QImage& picture, bool transparentKey) {
  const QImage rgb = picture.convertToFormat(QImage::Format_RGB32);
  for (int bits = 8; bits >= 1; --bits) {
    const uint32_t mask = (0xFFu << (8 - bits)) & 0xFF;
    auto reduce = [&](QRgb c) -> uint32_t {
      if (transparentKey && (c & 0xFFFFFF) == (kTransparentKey & 0xFFFFFF)) {
        return kTransparentKey & 0xFFFFFF;
      }
      const uint32_t r = qRed(c) & mask;
      const uint32_t g = qGreen(c) & mask;
      const uint32_t b = qBlue(c) & mask;
      return (r << 16) | (g << 8) | b;
    };
    std::map<uint32_t, uint8_t> indices;
    bool fits = true;
    for (int y = 0; y < rgb.height() && fits; ++y) {
      const auto* line = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
      for (int x = 0; x < rgb.width(); ++x) {
        indices.emplace(reduce(line[x]), 0);
        if (indices.size() > 256) {
          fits = false;
          break;
        }
      }
    }
    if (!fits) {
      continue;
    }
    GifImage gif;
    gif.width = rgb.width();
    gif.height = rgb.height();
    for (auto& [colour, index] : indices) {
      index = static_cast<uint8_t>(gif.palette.size());
      gif.palette.push_back(colour);
      if (transparentKey && colour == (kTransparentKey & 0xFFFFFF)) {
        gif.transparentIndex = index;
      }
    }
    gif.pixels.reserve(static_cast<size_t>(gif.width) * gif.height);
    for (int y = 0; y < rgb.height(); ++y) {
      const auto* line = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
      for (int x = 0; x < rgb.width(); ++x) {
        gif.pixels.push_back(indices[reduce(line[x])]);
      }
    }
    return gif;
  }
  return {};
}

bool WriteFile(const std::string& path, const std::string& bytes) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) {
    return false;
  }
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  return std::fclose(file) == 0 && written && !bytes.empty();
}

QPainterPath Triangle(QPointF a, QPointF b, QPointF c) {
  QPainterPath path;
  path.moveTo(a);
  path.lineTo(b);
  path.lineTo(c);
  path.closeSubpath();
  return path;
}

// One icon in a unit square (0..1 both ways), scaled into the cell by the painter.
void DrawIcon(QPainter& p, int cell) {
  const QPen line(kIcon, 0.09, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  p.setPen(Qt::NoPen);
  p.setBrush(kIcon);
  switch (cell) {
    case 0:  // tilt up
      p.drawPath(Triangle({0.5, 0.22}, {0.8, 0.72}, {0.2, 0.72}));
      break;
    case 1:  // tilt down
      p.drawPath(Triangle({0.5, 0.78}, {0.8, 0.28}, {0.2, 0.28}));
      break;
    case 2:  // pan left
      p.drawPath(Triangle({0.22, 0.5}, {0.72, 0.2}, {0.72, 0.8}));
      break;
    case 3:  // pan right
      p.drawPath(Triangle({0.78, 0.5}, {0.28, 0.2}, {0.28, 0.8}));
      break;
    case 4:    // zoom in
    case 5: {  // zoom out
      p.setBrush(Qt::NoBrush);
      p.setPen(line);
      p.drawEllipse(QPointF(0.43, 0.43), 0.24, 0.24);
      p.drawLine(QPointF(0.61, 0.61), QPointF(0.82, 0.82));
      p.drawLine(QPointF(0.31, 0.43), QPointF(0.55, 0.43));
      if (cell == 4) {
        p.drawLine(QPointF(0.43, 0.31), QPointF(0.43, 0.55));
      }
      break;
    }
    case 6:  // focus near: a flower
      for (int i = 0; i < 5; ++i) {
        const double angle = i * 2 * M_PI / 5 - M_PI / 2;
        p.drawEllipse(QPointF(0.5 + 0.17 * std::cos(angle), 0.45 + 0.17 * std::sin(angle)), 0.11, 0.11);
      }
      p.setPen(line);
      p.drawLine(QPointF(0.5, 0.6), QPointF(0.5, 0.85));
      break;
    case 7:  // focus far: mountains
      p.drawPath(Triangle({0.38, 0.3}, {0.66, 0.8}, {0.1, 0.8}));
      p.drawPath(Triangle({0.66, 0.42}, {0.9, 0.8}, {0.42, 0.8}));
      break;
    case 8:  // iris open: the sun
      p.drawEllipse(QPointF(0.5, 0.5), 0.16, 0.16);
      p.setPen(line);
      for (int i = 0; i < 8; ++i) {
        const double angle = i * M_PI / 4;
        p.drawLine(QPointF(0.5 + 0.26 * std::cos(angle), 0.5 + 0.26 * std::sin(angle)),
                   QPointF(0.5 + 0.36 * std::cos(angle), 0.5 + 0.36 * std::sin(angle)));
      }
      break;
    case 9: {  // iris close: the moon
      QPainterPath moon;
      moon.addEllipse(QPointF(0.5, 0.5), 0.3, 0.3);
      QPainterPath bite;
      bite.addEllipse(QPointF(0.64, 0.4), 0.25, 0.25);
      p.drawPath(moon.subtracted(bite));
      break;
    }
    default: {  // the snapshot: a camera
      QPainterPath body;
      body.addRoundedRect(QRectF(0.14, 0.32, 0.72, 0.46), 0.08, 0.08);
      body.addRect(QRectF(0.36, 0.22, 0.24, 0.12));
      QPainterPath lens;
      lens.addEllipse(QPointF(0.5, 0.55), 0.15, 0.15);
      p.drawPath(body.subtracted(lens));
      p.drawEllipse(QPointF(0.5, 0.55), 0.08, 0.08);
      break;
    }
  }
}

QImage DrawPad(int width, int height) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(kTransparentKey);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  const double cell = width / 11.0;
  for (int i = 0; i < 11; ++i) {
    const QRectF tile(i * cell + cell * 0.06, height * 0.04, cell * 0.88, height * 0.92);
    p.setPen(QPen(kTileEdge, 1));
    p.setBrush(i == 10 ? kSnapshotTile : kTile);
    p.drawRoundedRect(tile, cell * 0.14, cell * 0.14);
    p.save();
    const double side = std::min(tile.width(), tile.height()) * 0.86;
    p.translate(tile.center().x() - side / 2, tile.center().y() - side / 2);
    p.scale(side, side);
    DrawIcon(p, i);
    p.restore();
  }
  p.end();
  return image;
}

QImage DrawBanner(int width, int height) {
  QImage image(width, height, QImage::Format_RGB32);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  const int half = height / 2;
  QLinearGradient top(0, 0, 0, half);
  top.setColorAt(0, kNavyLight);
  top.setColorAt(1, kNavy);
  p.fillRect(QRect(0, 0, width, half), top);
  p.fillRect(QRect(0, half, width, height - half), kStrip);
  p.fillRect(QRect(0, half, width, std::max(1, height / 54)), kNavyLight);

  // The mark of the program on the left: a camera dome.
  const double unit = half;
  p.setPen(Qt::NoPen);
  p.setBrush(kIcon);
  p.drawPie(QRectF(unit * 0.3, unit * 0.18, unit * 1.1, unit * 1.1), 0, 180 * 16);
  p.setBrush(kNavy);
  p.drawEllipse(QPointF(unit * 0.85, unit * 0.6), unit * 0.17, unit * 0.17);
  p.setBrush(QColor(0x4F, 0xA3, 0xE0));
  p.drawEllipse(QPointF(unit * 0.85, unit * 0.6), unit * 0.08, unit * 0.08);
  // Signal arcs beside it.
  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(QColor(0x4F, 0xA3, 0xE0), unit * 0.07, Qt::SolidLine, Qt::RoundCap));
  for (int i = 1; i <= 3; ++i) {
    const double r = unit * (0.2 + 0.16 * i);
    p.drawArc(QRectF(unit * 1.6 - r, unit * 0.6 - r, 2 * r, 2 * r), -45 * 16, 90 * 16);
  }

  // The exit corner, where a tap asks the exit question: x from W - 35 to W - 4 and y from 2 to
  // H / 2 on a 240-pixel screen, x from 11 W / 12 to W - 4 and y from 2 to H / 2 on a larger one
  // (both bounds included). The one banner is stretched to either, so the red tile covers both
  // corners in the banner's own proportions, and the white cross lies where they overlap.
  const auto across = [width](int x, int screen) { return static_cast<double>(x) * width / screen; };
  const auto down = [height](int y, int bannerHeight) { return static_cast<double>(y) * height / bannerHeight; };
  const QRectF smallCorner(QPointF(across(240 - 35, 240), down(2, 54)),
                           QPointF(across(240 - 4 + 1, 240), down(54 / 2 + 1, 54)));
  const QRectF largeCorner(QPointF(across(480 * 11 / 12, 480), down(2, 108)),
                           QPointF(across(480 - 4 + 1, 480), down(108 / 2 + 1, 108)));
  p.setPen(Qt::NoPen);
  p.fillRect(smallCorner.united(largeCorner).toAlignedRect(), kExit);
  const QRectF overlap = smallCorner.intersected(largeCorner);
  const double arm = std::min(overlap.width(), overlap.height()) * 0.3;
  const QPointF c = overlap.center();
  p.setPen(QPen(kIcon, arm * 0.45, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(QPointF(c.x() - arm, c.y() - arm), QPointF(c.x() + arm, c.y() + arm));
  p.drawLine(QPointF(c.x() - arm, c.y() + arm), QPointF(c.x() + arm, c.y() - arm));
  p.end();
  return image;
}

QImage DrawIconImage(int size) {
  QImage image(size, size, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(kNavy);
  p.drawRoundedRect(QRectF(2, 2, size - 4, size - 4), size * 0.18, size * 0.18);
  p.setBrush(kIcon);
  p.drawPie(QRectF(size * 0.16, size * 0.22, size * 0.68, size * 0.68), 0, 180 * 16);
  p.setBrush(kNavy);
  p.drawEllipse(QPointF(size * 0.5, size * 0.48), size * 0.12, size * 0.12);
  p.setBrush(QColor(0x4F, 0xA3, 0xE0));
  p.drawEllipse(QPointF(size * 0.5, size * 0.48), size * 0.06, size * 0.06);
  p.setBrush(kTileEdge);
  p.drawRect(QRectF(size * 0.12, size * 0.56, size * 0.76, size * 0.08));
  p.end();
  return image;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: corvina-skins SKIN_FOLDER ICON_FOLDER\n");
    return 1;
  }
  const std::string folder = argv[1];
  const std::string iconFolder = argv[2];
  struct Output {
    const char* name;
    QImage image;
    bool transparent;
  };
  const Output outputs[] = {
      {"top.gif", DrawBanner(480, 108), false},
      {"ptz.gif", DrawPad(220, 20), true},
      {"ptz_big.gif", DrawPad(440, 40), true},
  };
  for (const Output& output : outputs) {
    const std::string bytes = EncodeGif(ToGif(output.image, output.transparent));
    if (!WriteFile(folder + "/" + output.name, bytes)) {
      std::fprintf(stderr, "corvina-skins: cannot write %s/%s\n", folder.c_str(), output.name);
      return 1;
    }
  }
  for (const auto& [name, size] : {std::pair<const char*, int>{"app-icon.png", 64}, {"corvina-player.png", 256}}) {
    if (!DrawIconImage(size).save(QString::fromStdString(iconFolder + "/" + name), "PNG")) {
      std::fprintf(stderr, "corvina-skins: cannot write %s/%s\n", iconFolder.c_str(), name);
      return 1;
    }
  }
  return 0;
}
