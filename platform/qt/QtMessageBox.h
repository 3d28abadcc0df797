// Message boxes of the shell: a QMessageBox with the buttons, icon and answer of the design's
// message box styles (MessageBoxStyle.h). A box asked for on another thread is shown through the
// window's gate, which holds the asking thread until the box is answered.
#pragma once

#include <QString>
#include <QWidget>

#include <cstdint>

#include "platform/MessageBoxStyle.h"

// UI thread. Shows a modal message box over parent (or with no parent) and returns the answer as
// one of the mb::kAnswer values. The caption is the box's title as it stands; an empty one shows
// the application's name (kApplicationName).
int ShowMessageBox(QWidget* parent, const QString& text, const QString& caption, uint32_t style);

// The answer a message box of that style gives when nobody can answer it (the window is gone): No
// for a Yes/No box, Cancel where there is a Cancel button, else OK.
int UnansweredResult(uint32_t style);
