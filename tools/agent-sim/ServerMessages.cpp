/*
 * Builds the elements that the server sends: each function sets the type, fills the value with
 * zeros to its fixed wire size and then writes fields at fixed offsets. Bytes that no field covers
 * therefore stay zero. The functions keep no state, and the caller decides which elements share a
 * packet.
 */
#include "tools/agent-sim/ServerMessages.h"

#include <algorithm>
#include <cstring>

namespace agentsim {

namespace {

constexpr int32_t kTextFieldBytes = 16;

// Copies at most 16 bytes and adds no terminator: a shorter text is padded by the zeros already in
// the value, a text of 16 bytes or more fills the field completely.
void PutField(uint8_t* field, const std::string& text) {
  std::memcpy(field, text.data(), std::min(text.size(), static_cast<size_t>(kTextFieldBytes)));
}

}  // namespace

Element LoginResponseElement(uint16_t result) {
  Element e;
  e.type = wire::kLoginResponse;
  e.value.assign(wire::kLoginResponseBytes, 0);
  wire::PutU16(e.value.data(), result);
  return e;
}

Element ChannelResponseElement(uint16_t result, uint8_t channel) {
  Element e;
  e.type = wire::kChannelResponse;
  e.value.assign(wire::kChannelResponseBytes, 0);
  wire::PutU16(e.value.data(), result);
  e.value[2] = channel;
  return e;
}

Element ServerInfoElement(const std::string& company, int channels) {
  Element e;
  e.type = wire::kServerInfo;
  e.value.assign(wire::kServerInfoBytes, 0);
  // Four 16-byte texts take bytes 0 to 63, the 32-bit value sits at 64 and the channel count at
  // 68.
  uint8_t* v = e.value.data();
  PutField(v, company);
  PutField(v + 16, "agent-sim");
  PutField(v + 32, "version 1.0");
  PutField(v + 48, "test camera");
  wire::PutU32(v + 64, 1);
  v[68] = static_cast<uint8_t>(channels);
  return e;
}

Element SystemPacketElement(uint32_t bitRate, int width, int height, int fps) {
  Element e;
  e.type = wire::kSystemPacket;
  e.value.assign(wire::kSystemPacketBytes, 0);
  wire::SystemPacketFields fields;
  fields.bitRate = bitRate;
  // The picture size travels as 16-bit fields and the frame rate as a single byte, so larger
  // numbers would be cut.
  fields.width = static_cast<uint16_t>(width);
  fields.height = static_cast<uint16_t>(height);
  fields.frameRate = static_cast<uint8_t>(fps);
  fields.Write(e.value.data());
  return e;
}

Element FrameValuesElement(int fps, int gop, uint32_t startMs) {
  Element e;
  e.type = wire::kFrameValues;
  e.value.assign(wire::kFrameValuesBytes, 0);
  wire::PutU32(e.value.data(), static_cast<uint32_t>(fps));
  wire::PutU32(e.value.data() + 4, static_cast<uint32_t>(gop));
  wire::PutU32(e.value.data() + 8, startMs);
  return e;
}

Element StreamValuesElement(uint32_t bitRate, int channel) {
  Element e;
  e.type = wire::kStreamValues;
  e.value.assign(wire::kStreamValuesBytes, 0);
  wire::PutU32(e.value.data(), bitRate);
  wire::PutU32(e.value.data() + 4, static_cast<uint32_t>(channel));
  return e;
}

}  // namespace agentsim
