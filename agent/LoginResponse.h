// What the server answered to a login, as the agent client hands it to its owner: the 16-bit
// result of the LoginResponse element. 1 accepts the login; every other value refuses it. What the
// user is told of a refusal is the owner's business (the shell shows the login-failure message for
// a live login); the agent client shows nothing.
#pragma once

#include <cstdint>

struct LoginResponse {
  static constexpr uint16_t kAccepted = 1;

  uint16_t result = 0;

  bool IsAccepted() const { return result == kAccepted; }
};
