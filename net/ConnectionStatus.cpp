/*
 * Maps each status to a string literal, so the result is valid for the whole run and must not be
 * freed.
 */
#include "net/ConnectionStatus.h"

const char* ToString(ConnectionStatus status) {
  switch (status) {
    case ConnectionStatus::kBringUpBegins:
      return "BringUpBegins";
    case ConnectionStatus::kNetworkAvailable:
      return "NetworkAvailable";
    case ConnectionStatus::kBringUpFailed:
      return "BringUpFailed";
    case ConnectionStatus::kConnecting:
      return "Connecting";
    case ConnectionStatus::kConnected:
      return "Connected";
    case ConnectionStatus::kConnectFailed:
      return "ConnectFailed";
    case ConnectionStatus::kConnectionEnded:
      return "ConnectionEnded";
    case ConnectionStatus::kIdleTimeout:
      return "IdleTimeout";
  }
  // Reached when a cast number matches no case; leaving out default lets compilers warn about an
  // unhandled enumerator.
  return "unknown";
}
