/*
 * Turns the value texts into the numbers a connection needs: port text "70000" gives 4464, and an
 * empty channel text gives 0 - 1 = -1.
 */
#include "settings/rules/ConnectionValues.h"

#include <algorithm>

#include "settings/rules/SettingsValues.h"

uint16_t ConnectionValues::Port() const {
  return PortOf(LeadingDecimal(port));
}

int64_t ConnectionValues::DefaultChannelIndex() const {
  return static_cast<int64_t>(LeadingDecimal(defaultChannel)) - 1;
}

void ConnectionValues::WipePassword() {
  // clear() alone would leave the characters in the buffer.
  std::fill(password.begin(), password.end(), u'\0');
  password.clear();
}

std::u16string PortText(uint32_t port) {
  const std::string digits = std::to_string(port);
  return std::u16string(digits.begin(), digits.end());
}
