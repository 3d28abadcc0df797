/*
 * Reads the digits at the start of a text as a number, and turns a one-based channel text into the
 * zero-based value to store.
 */
#include "settings/rules/SettingsValues.h"

uint32_t LeadingDecimal(std::u16string_view text) {
  uint64_t value = 0;
  for (char16_t c : text) {
    if (c < u'0' || c > u'9') {
      break;
    }
    value = value * 10 + static_cast<uint64_t>(c - u'0');
    // Checked after each digit, so the 64-bit value stays below 42949672960 and cannot overflow.
    if (value > UINT32_MAX) {
      return UINT32_MAX;
    }
  }
  return static_cast<uint32_t>(value);
}

uint32_t DefaultChannelValue(std::u16string_view defaultChannelText, uint32_t channelCount) {
  const uint32_t n = LeadingDecimal(defaultChannelText);
  if (n > channelCount) {
    return 0;
  }
  return n - 1;  // 0 wraps to kNoDefaultChannel
}
