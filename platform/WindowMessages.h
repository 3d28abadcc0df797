// The window messages that the core sends to the shell, with the numbers and parameters of the
// design. Their delivery is MessageTarget's business.
#pragma once

#include <cstdint>

namespace msg {

constexpr uint32_t kUser = 0x0400;
// wParam: a zero-terminated UTF-16 text (const char16_t*) owned by the sender and valid only during
// the synchronous Send; lParam 0. The main window copies it into its status line.
constexpr uint32_t WM_STATUS_TEXT = kUser + 100;
// wParam 0, lParam 0; sent when the reconnect budget lasts and a connection failed, ended or idled.
constexpr uint32_t WM_LINK_DOWN = kUser + 106;
// Posted by the server-check thread; wParam 0 for success, 1 for failure; lParam 0.
constexpr uint32_t WM_SERVER_CHECK = kUser + 103;

}  // namespace msg
