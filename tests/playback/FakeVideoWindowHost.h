// The shell side of the video layout for tests: records every layout and move the player asks for,
// from the decoding thread, and answers with a screen size chosen by the test.
#pragma once

#include <mutex>
#include <vector>

#include "playback/VideoWindowHost.h"

class FakeVideoWindowHost : public VideoWindowHost {
 public:
  struct Move {
    int32_t left, top, width, height;
    bool operator==(const Move& other) const {
      return left == other.left && top == other.top && width == other.width && height == other.height;
    }
  };

  explicit FakeVideoWindowHost(Size screen = {240, 320}) : m_screen(screen) {}

  void SetFullScreenLayout(bool fullScreen) override {
    std::lock_guard<std::mutex> guard(m_mutex);
    m_layouts.push_back(fullScreen);
  }
  void MoveVideoWindow(int32_t left, int32_t top, int32_t width, int32_t height) override {
    std::lock_guard<std::mutex> guard(m_mutex);
    m_moves.push_back({left, top, width, height});
  }
  Size ScreenSize() override {
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_screen;
  }
  uint64_t VideoWindowId() override { return 0; }

  std::vector<bool> Layouts() const {
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_layouts;
  }
  std::vector<Move> Moves() const {
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_moves;
  }

 private:
  mutable std::mutex m_mutex;
  Size m_screen;
  std::vector<bool> m_layouts;
  std::vector<Move> m_moves;
};
