// The shell's conversions of the platform's plain types into Qt's: a layout rectangle into a QRect
// and back, a text of the language in use into a QString. Any thread that may use Qt's value types.
#pragma once

#include <QRect>
#include <QString>

#include <cstdint>

#include "platform/LayoutRect.h"
#include "platform/StringTable.h"

// The rectangle left, top, right, bottom (right and bottom exclusive) as Qt's position and size.
inline QRect ToQRect(const LayoutRect& rect) {
  return QRect(rect.left, rect.top, rect.Width(), rect.Height());
}

// Qt's rectangle as a layout rectangle.
inline LayoutRect ToLayoutRect(const QRect& rect) {
  return LayoutRect{rect.left(), rect.top(), rect.left() + rect.width(), rect.top() + rect.height()};
}

// The text of that number in the language in use; empty when it has none.
inline QString Text(const StringTable& strings, uint32_t id) {
  return QString::fromStdU16String(strings.Load(id));
}
