// The live figures on the picture: what the stream really does beside what it declares, in a box in
// the video area's bottom-left corner (clear of the top, where cameras and agent-sim's counter band
// put their own marks; the "no signal" label and the recording's mark are drawn over it), one figure
// a line:
//
//   Shown: 24.9/s (declared 25)            pictures shown per second
//   Size: 352x288 (declared 352x288)       of the last picture shown
//   Received: 498 kbit/s (declared 512)    video bytes received (1 kbit = 1024 bits)
//   Decode: 1.2 ms (median)                the decoder's time for a picture
//   To screen: 6.1 ms, p99 9.8 ms          a chunk's arrival to its picture on screen
//   Dropped: 0, late: 0                    since the last Connect
//   Reconnects: 0                          automatic ones, since the last Connect
//
// The lines are drawn in a font smaller than the window's (FontFor), so that the box stays small
// beside the picture.
// Rates, medians and percentiles are taken over the last kFiguresWindowNs (StreamStatistics.h); a
// figure with nothing measured in that window, or a value not declared, shows as "-". A picture is
// late when it was shown more than one frame interval of the declared rate after the chunk that
// completed it arrived; dropped pictures are those the frame queue skipped to catch up.
//
// The session and its player measure all the time (ViewerSession::MeasuredFigures,
// VideoPlayer::MeasuredFigures). What the overlay adds costs nothing while it is off: no timer
// runs, nothing is formatted, drawn or blended. While it is on, a timer on the UI thread reads the
// figures every kUpdateIntervalMs, formats them, draws them with LabelPainter and hands the label
// to the display (Hooks::showLabel: the label layer LabelLayer::kFigures), which blends it into
// every picture and shows it at once on an area that is stale or cleared, where no picture would.
//
// UI thread only.
#pragma once

#include <QFont>
#include <QString>
#include <QTimer>

#include <functional>
#include <vector>

#include "playback/VideoLabel.h"
#include "playback/VideoPlayer.h"
#include "session/ViewerSession.h"

class StringTable;

class LiveFigures {
 public:
  static constexpr int kUpdateIntervalMs = 500;
  // The lines' place in the video area.
  static constexpr LabelPlace kPlace = LabelPlace::kBottomLeft;

  // The figures of one reading.
  struct Measured {
    ViewerSession::Figures session;
    VideoPlayer::Figures player;
  };

  struct Hooks {
    // The focused session's and player's figures now.
    std::function<Measured()> measure;
    // The figures' label from now on; an empty bitmap clears it.
    std::function<void(const LabelBitmap& label)> showLabel;
    // The video area's width now, which the lines are cut to.
    std::function<int()> areaWidth;
  };

  // The figures' lines never get smaller than this.
  static constexpr int kSmallestFontPixels = 10;

  // strings and the hooks' targets outlive this object; the lines are drawn in FontFor(windowFont).
  // Off until SetOn.
  LiveFigures(const StringTable& strings, const QFont& windowFont, Hooks hooks);
  LiveFigures(const LiveFigures&) = delete;
  LiveFigures& operator=(const LiveFigures&) = delete;

  // On: the figures at once, then every kUpdateIntervalMs. Off: the timer stopped and the label
  // cleared.
  void SetOn(bool on);
  bool IsOn() const { return m_on; }

  // The figures' font: the window's at three fifths of its size, at least kSmallestFontPixels.
  static QFont FontFor(const QFont& windowFont);
  const QFont& Font() const { return m_font; }

  // The lines of one reading, in the language of strings.
  static std::vector<QString> Lines(const StringTable& strings, const Measured& measured);

  // Test seam: the lines drawn by the latest update; none while off.
  const std::vector<QString>& DrawnLines() const { return m_drawn; }

 private:
  void Update();

  const StringTable& m_strings;
  const QFont m_font;
  const Hooks m_hooks;
  QTimer m_timer;
  bool m_on = false;
  std::vector<QString> m_drawn;
};
