// Draws the labels that the player puts on the picture (VideoWindowHost::RenderLabel): the text of
// the language in use, its %1, %2 ... filled in, in white with the window's font (Chinese glyphs
// included) on a translucent black box that keeps it readable over any picture; and the mark of a
// recording, a red disc on such a box; and a block of lines (the live figures) on one box.
//
// UI thread only (QPainter, fonts).
#pragma once

#include <QFont>
#include <QImage>
#include <QString>

#include <vector>

#include "playback/VideoLabel.h"

class StringTable;

class LabelPainter {
 public:
  static constexpr QRgb kTextRgb = 0xFFFFFF;
  static constexpr int kBoxAlpha = 176;
  static constexpr int kPaddingX = 4;
  static constexpr int kPaddingY = 2;
  static constexpr QRgb kRecordingMarkRgb = 0xFF0000;

  // The text of the label: the string by its number, %1 ... %9 replaced by the arguments in one
  // pass (an argument that holds a %2 stays as it is).
  static QString Compose(const StringTable& strings, const LabelText& text);
  static QString FillArguments(const QString& text, const std::vector<QString>& arguments);
  // The label's image (ARGB32, straight alpha): the text on its box, at most maxWidth pixels wide
  // with the display's margins on both sides (a longer text is cut with an ellipsis; maxWidth 0 or
  // less: no limit). A null image for an empty text.
  static QImage Paint(const QString& text, const QFont& font, int maxWidth);
  // The same for several lines, one under the other, left-aligned on one box as wide as the widest
  // (each line cut on its own). A null image without lines.
  static QImage PaintLines(const std::vector<QString>& lines, const QFont& font, int maxWidth);
  static LabelBitmap ToBitmap(const QImage& image);
  // The recording's mark (ARGB32, straight alpha): a disc of kRecordingMarkRgb as tall as a line
  // of the font, on the labels' box.
  static QImage PaintRecordingMark(const QFont& font);
};
