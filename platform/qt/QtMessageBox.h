// Message boxes of the shell: a QMessageBox with the buttons, icon and answer of the design's
// message box styles (MessageBoxService.h), and the MessageBoxService through which the core shows
// one from any thread.
#pragma once

#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <string_view>

#include "platform/MessageBoxService.h"
#include "platform/qt/UiThreadGate.h"

// UI thread. Shows a modal message box over parent (or with no parent) and returns the answer as
// one of the mb::kAnswer values. The caption is the box's title as it stands; an empty one shows
// the application's name (kApplicationName).
int ShowMessageBox(QWidget* parent, const QString& text, const QString& caption, uint32_t style);

// The answer a message box of that style gives when nobody can answer it (the window is gone): No
// for a Yes/No box, Cancel where there is a Cancel button, else OK.
int UnansweredResult(uint32_t style);

class QtMessageBoxService final : public MessageBoxService {
 public:
  // parent gives the window the box is shown over (it may change or go); the gate carries calls
  // from other threads, which wait until the box is answered. Both outlive this object.
  QtMessageBoxService(UiThreadGate& gate, std::function<QWidget*()> parent);

  // Any thread. Once the gate is closed, returns UnansweredResult(style) at once.
  int Show(std::u16string_view text, std::u16string_view caption, uint32_t style) override;

 private:
  UiThreadGate& m_gate;
  const std::function<QWidget*()> m_parent;
};
