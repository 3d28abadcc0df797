/*
 * Compares each listed ConnectionStatus with its number and its text, and checks that a value
 * beyond them gets a fallback text.
 */
#include "net/ConnectionStatus.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The values are the design's status codes; the names are what logs and test messages show.
TEST(ConnectionStatusTest, KeepsTheDesignsCodesAndNamesEach) {
  // The codes are written out as numbers, so reordering the enumerators fails here even while each
  // name still matches.
  const struct {
    ConnectionStatus status;
    int32_t code;
    const char* name;
  } cases[] = {
      {ConnectionStatus::kBringUpBegins, 0, "BringUpBegins"},
      {ConnectionStatus::kNetworkAvailable, 1, "NetworkAvailable"},
      {ConnectionStatus::kBringUpFailed, 2, "BringUpFailed"},
      {ConnectionStatus::kConnecting, 3, "Connecting"},
      {ConnectionStatus::kConnected, 4, "Connected"},
      {ConnectionStatus::kConnectFailed, 5, "ConnectFailed"},
      {ConnectionStatus::kConnectionEnded, 6, "ConnectionEnded"},
      {ConnectionStatus::kIdleTimeout, 7, "IdleTimeout"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(static_cast<int32_t>(c.status), c.code) << c.name;
    // Wrapped in std::string so that the characters are compared, not the pointers.
    EXPECT_EQ(std::string(ToString(c.status)), c.name);
  }
  // 8 is one past the last listed code, 7.
  EXPECT_EQ(std::string(ToString(static_cast<ConnectionStatus>(8))), "unknown");
}

}  // namespace
