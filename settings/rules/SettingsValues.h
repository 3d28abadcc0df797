// The numbers the settings dialog derives from its texts before it stores them.
#pragma once

#include <cstdint>
#include <string_view>

// The decimal number at the start of a text: "80" and "80x" give 80, "x80", " 80" and "" give 0.
// A number past 4294967295 gives 4294967295. This is how "port" is stored from the port text and
// how the check takes its port (the low 16 bits, see PortOf).
uint32_t LeadingDecimal(std::u16string_view text);

// The port of a stored "port" value: its low 16 bits.
constexpr uint16_t PortOf(uint32_t storedPort) {
  return static_cast<uint16_t>(storedPort & 0xFFFF);
}

// The "TEST" value (the zero-based default channel) for the default-channel box's text and the
// channel count the server reported: n, the leading decimal of the text (0 for an empty box), is
// stored as n - 1 unless n is greater than the channel count, which stores 0. An empty box stores
// 0xFFFFFFFF: no default channel.
uint32_t DefaultChannelValue(std::u16string_view defaultChannelText, uint32_t channelCount);

// The value that means "no default channel" in "TEST".
constexpr uint32_t kNoDefaultChannel = 0xFFFFFFFF;
