// The shell side of the video layout for tests: records every layout and move the player asks for,
// from the decoding thread, and answers with a screen size chosen by the test. HoldLayouts makes a
// layout request wait until ReleaseLayouts, as a busy UI thread makes the decoding thread wait.
// Every label it is asked for is recorded too, and drawn as a solid block of kLabelColour,
// kLabelWidth x kLabelHeight, whatever its text.
#pragma once

#include <chrono>
#include <vector>

#include "foundation/Condition.h"
#include "foundation/Lock.h"
#include "playback/VideoWindowHost.h"

class FakeVideoWindowHost : public VideoWindowHost {
 public:
  struct Move {
    int32_t left, top, width, height;
    bool operator==(const Move& other) const {
      return left == other.left && top == other.top && width == other.width && height == other.height;
    }
  };

  static constexpr int32_t kLabelWidth = 60;
  static constexpr int32_t kLabelHeight = 14;
  static constexpr uint32_t kLabelColour = 0xFFFFFFFF;  // opaque white

  explicit FakeVideoWindowHost(Size screen = {240, 320}) : m_screen(screen) {}

  void SetFullScreenLayout(bool fullScreen) override {
    LockGuard guard(m_lock);
    m_layouts.push_back(fullScreen);
    ++m_waiting;
    m_changed.NotifyAll();
    while (m_holding) {
      m_changed.Wait(m_lock);
    }
    --m_waiting;
  }

  void HoldLayouts() {
    LockGuard guard(m_lock);
    m_holding = true;
  }
  void ReleaseLayouts() {
    LockGuard guard(m_lock);
    m_holding = false;
    m_changed.NotifyAll();
  }
  // Waits until a layout request is held; false after timeoutMs.
  bool WaitUntilHeld(int timeoutMs) {
    LockGuard guard(m_lock);
    return m_changed.WaitUntil(m_lock, Condition::Clock::now() + std::chrono::milliseconds(timeoutMs),
                               [&]() REQUIRES(m_lock) { return m_waiting > 0; });
  }
  void MoveVideoWindow(int32_t left, int32_t top, int32_t width, int32_t height) override {
    LockGuard guard(m_lock);
    m_moves.push_back({left, top, width, height});
  }
  Size ScreenSize() override {
    LockGuard guard(m_lock);
    return m_screen;
  }
  uint64_t VideoWindowId() override { return 0; }
  LabelBitmap RenderLabel(const LabelText& text, int32_t /*maxWidth*/) override {
    {
      LockGuard guard(m_lock);
      m_labels.push_back(text);
    }
    LabelBitmap bitmap;
    bitmap.width = kLabelWidth;
    bitmap.height = kLabelHeight;
    bitmap.pixels.assign(static_cast<size_t>(kLabelWidth) * kLabelHeight, kLabelColour);
    return bitmap;
  }

  std::vector<bool> Layouts() const {
    LockGuard guard(m_lock);
    return m_layouts;
  }
  std::vector<Move> Moves() const {
    LockGuard guard(m_lock);
    return m_moves;
  }
  std::vector<LabelText> Labels() const {
    LockGuard guard(m_lock);
    return m_labels;
  }

 private:
  mutable Lock m_lock;
  Size m_screen GUARDED_BY(m_lock);
  std::vector<bool> m_layouts GUARDED_BY(m_lock);
  std::vector<Move> m_moves GUARDED_BY(m_lock);
  bool m_holding GUARDED_BY(m_lock) = false;
  int m_waiting GUARDED_BY(m_lock) = 0;
  Condition m_changed;
  std::vector<LabelText> m_labels GUARDED_BY(m_lock);
};
