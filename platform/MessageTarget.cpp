/*
 * Sends the status text synchronously, so the local terminated copy outlives the handler's read.
 */
#include "platform/MessageTarget.h"

#include <string>

#include "platform/WindowMessages.h"

void SendStatusText(MessageTarget& target, std::u16string_view text) {
  const std::u16string terminated(text);
  target.Send(msg::WM_STATUS_TEXT, reinterpret_cast<uintptr_t>(terminated.c_str()), 0);
}
