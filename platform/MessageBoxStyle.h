// The buttons, icon and answers of a message box, with the values of the design's message box
// styles. Message boxes are the shell's alone (platform/qt/QtMessageBox.h); the core never shows
// one, it reports what happened (a refused login, a check's outcome) and the shell tells the user.
#pragma once

#include <cstdint>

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
