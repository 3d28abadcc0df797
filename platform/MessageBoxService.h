// The message box as the core sees it: a text, a caption, buttons and an icon; blocks the caller
// until the user answers and returns the answer. The Qt shell shows a QMessageBox on the UI thread
// (a caller on another thread waits for it); tools print the text instead.
#pragma once

#include <cstdint>
#include <string_view>

namespace mb {

// Buttons, ored with one icon, with the values of the design.
constexpr uint32_t kOk = 0x0;
constexpr uint32_t kOkCancel = 0x1;
constexpr uint32_t kYesNoCancel = 0x3;
constexpr uint32_t kYesNo = 0x4;
constexpr uint32_t kButtonsMask = 0xF;

constexpr uint32_t kIconError = 0x10;
constexpr uint32_t kIconQuestion = 0x20;
constexpr uint32_t kIconWarning = 0x30;
constexpr uint32_t kIconInformation = 0x40;
constexpr uint32_t kIconMask = 0xF0;

// Answers.
constexpr int kAnswerOk = 1;
constexpr int kAnswerCancel = 2;
constexpr int kAnswerYes = 6;
constexpr int kAnswerNo = 7;

}  // namespace mb

class MessageBoxService {
 public:
  virtual ~MessageBoxService() = default;
  // Any thread; returns one of the mb::kAnswer values.
  virtual int Show(std::u16string_view text, std::u16string_view caption, uint32_t style) = 0;
};
