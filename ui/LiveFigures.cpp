/*
 * Shows a periodic reading of the running stream as a text box over the picture. Each update goes
 * one way: the measure hook's reading becomes formatted lines, the lines an image, and the image a
 * bitmap for the showLabel hook. SetOn starts and stops the timer that drives this. No figure is
 * carried over from one update to the next.
 */
#include "ui/LiveFigures.h"

#include <QFontInfo>

#include <algorithm>
#include <utility>

#include "platform/StringIds.h"
#include "platform/StringTable.h"
#include "playback/StreamStatistics.h"
#include "ui/LabelPainter.h"

namespace {

// A figure with nothing behind it.
const QString kNone = QStringLiteral("-");

QString Line(const StringTable& strings, uint32_t id, std::vector<QString> arguments) {
  return LabelPainter::FillArguments(QString::fromStdU16String(strings.Load(id)), arguments);
}

QString SizeText(int32_t width, int32_t height) {
  return width > 0 && height > 0 ? QStringLiteral("%1x%2").arg(width).arg(height) : kNone;
}

// Milliseconds with one decimal.
QString MsText(int64_t ns) {
  return QString::number(static_cast<double>(ns) / 1e6, 'f', 1);
}

// kbit/s with 1 kbit = 1024 bits, as the stream description and agent-sim count them.
QString KbitText(double bitsPerSecond) {
  // Adding 0.5 before the cut rounds to the nearest: 498000 bit/s is 486.3 kbit/s, shown as 486.
  return QString::number(static_cast<int64_t>(bitsPerSecond / 1024 + 0.5));
}

}  // namespace

QFont LiveFigures::FontFor(const QFont& windowFont) {
  QFont font = windowFont;
  // pixelSize is -1 for a font set in points; QFontInfo then gives the size in pixels.
  const int pixels = windowFont.pixelSize() > 0 ? windowFont.pixelSize() : QFontInfo(windowFont).pixelSize();
  // Multiplied before the division, since 3 / 5 alone is 0 in integers. 20 pixels give 12; 15 give
  // 9, which is raised to 10.
  font.setPixelSize(std::max(kSmallestFontPixels, pixels * 3 / 5));
  return font;
}

LiveFigures::LiveFigures(const StringTable& strings, const QFont& windowFont, Hooks hooks)
    : m_strings(strings), m_font(FontFor(windowFont)), m_hooks(std::move(hooks)) {
  m_timer.setInterval(kUpdateIntervalMs);
  // The connection ends with m_timer, a member, so the captured this is not used after the object
  // is gone.
  QObject::connect(&m_timer, &QTimer::timeout, [this] { Update(); });
}

void LiveFigures::SetOn(bool on) {
  // A repeated call neither restarts the interval nor draws again.
  if (on == m_on) {
    return;
  }
  m_on = on;
  if (on) {
    // The timer first fires after a whole interval, so the first figures are drawn here.
    Update();
    m_timer.start();
    return;
  }
  m_timer.stop();
  m_drawn.clear();
  m_hooks.showLabel(LabelBitmap());
}

void LiveFigures::Update() {
  m_drawn = Lines(m_strings, m_hooks.measure());
  m_hooks.showLabel(LabelPainter::ToBitmap(LabelPainter::PaintLines(m_drawn, m_font, m_hooks.areaWidth())));
}

std::vector<QString> LiveFigures::Lines(const StringTable& strings, const Measured& measured) {
  const PictureStatistics::Figures& pictures = measured.player.pictures;
  const PictureStatistics::Declared& declared = pictures.declared;
  // Declared values are used only when this is set, and medians only with a count above 0;
  // otherwise the dash stands in, so that a missing figure does not look like a measured 0.
  const bool has = pictures.hasDeclared;
  const DurationWindow::Spread& decode = pictures.decode;
  const DurationWindow::Spread& arrival = pictures.arrivalToShown;
  return {
      Line(strings, str::kFiguresPictures,
           {QString::number(pictures.shownPerSecond, 'f', 1), has ? QString::number(declared.frameRate) : kNone}),
      Line(strings, str::kFiguresSize,
           {SizeText(pictures.width, pictures.height), has ? SizeText(declared.width, declared.height) : kNone}),
      Line(strings, str::kFiguresReceived,
           {KbitText(measured.session.receivedBytesPerSecond * 8), has ? KbitText(declared.bitRate) : kNone}),
      Line(strings, str::kFiguresDecoding, {decode.count > 0 ? MsText(decode.medianNs) : kNone}),
      Line(strings, str::kFiguresArrivalToScreen,
           {arrival.count > 0 ? MsText(arrival.medianNs) : kNone, arrival.count > 0 ? MsText(arrival.p99Ns) : kNone}),
      Line(strings, str::kFiguresDroppedLate,
           {QString::number(measured.player.skipped), QString::number(pictures.late)}),
      Line(strings, str::kFiguresReconnects, {QString::number(measured.session.reconnects)}),
  };
}
