// The values of the elements that the agent server sends, laid out byte for byte as the client
// reads them (little-endian fields).
#pragma once

#include <cstdint>
#include <string>

#include "tools/agent-sim/VideoPacketizer.h"
#include "wire/WireMessages.h"

namespace agentsim {

// LoginResponse: result 1 accepted, 2 refused.
Element LoginResponseElement(uint16_t result);
// ChannelResponse: result 1 and the channel now streamed, or result 0.
Element ChannelResponseElement(uint16_t result, uint8_t channel);
// ServerInfo: the company identifier (cut to 16 bytes, zero-padded), three describing texts, the
// value 1 and the channel count.
Element ServerInfoElement(const std::string& company, int channels);
// SystemPacket: bit rate in bits per second, picture size, frame rate.
Element SystemPacketElement(uint32_t bitRate, int width, int height, int fps);
// FrameValues: frame rate, GOP length and the milliseconds of the stream start on the steady
// clock (the tag the client attaches to the chunks that follow).
Element FrameValuesElement(int fps, int gop, uint32_t startMs);
// StreamValues: bit rate in bits per second and the channel.
Element StreamValuesElement(uint32_t bitRate, int channel);

}  // namespace agentsim
