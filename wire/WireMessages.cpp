/*
 * Builds outgoing packets and decodes received ones. PacketBuilder writes a head of length word
 * and sequence number, appends typed elements and fills in the length at Finish. WalkPacket goes
 * the other way, handing elements to a handler, while the Parse functions pick fields out of a
 * value at fixed offsets.
 */
#include "wire/WireMessages.h"

#include <algorithm>
#include <cassert>
#include <cstring>

namespace wire {

namespace {

// Copies at most field - 1 bytes of text into a zero-filled field, so it always stays terminated.
void PutText(uint8_t* field, int32_t fieldBytes, std::string_view text) {
  const size_t n = std::min(text.size(), static_cast<size_t>(fieldBytes - 1));
  std::memcpy(field, text.data(), n);
}

}  // namespace

PacketBuilder::PacketBuilder(uint32_t sequence, int32_t reserveBytes)
    : m_buffer(reserveBytes > 0 ? reserveBytes + 1 : 0) {
  uint8_t head[8] = {};
  PutU32(head + 4, sequence);
  m_buffer.Append(head, sizeof head);
}

PacketBuilder& PacketBuilder::AddElement(uint16_t type, const void* value, int32_t n) {
  assert(n >= 0 && n <= kMaxElementValueBytes);
  // The assert vanishes under NDEBUG, so the check is repeated: the element is then left out
  // whole, header included.
  if (n < 0 || n > kMaxElementValueBytes) {
    return *this;
  }
  uint8_t header[kElementHeaderBytes];
  PutU16(header, type);
  PutU16(header + 2, static_cast<uint16_t>(n));
  m_buffer.Append(header, sizeof header);
  m_buffer.Append(value, n);
  return *this;
}

void PacketBuilder::Finish(ByteBuffer& out) {
  // The length word does not count itself. One element with an 8-byte value makes 4 + 4 + 4 + 8 =
  // 20 bytes, so 16 is written. The builder keeps its own copy after out is filled.
  PutBigU32(m_buffer.Data(), static_cast<uint32_t>(m_buffer.Length() - kLengthWordBytes));
  out.Assign(m_buffer.Data(), m_buffer.Length());
}

void BuildLoginPacket(ByteBuffer& out, uint32_t sequence, std::string_view userName, std::string_view password,
                      uint8_t channel) {
  uint8_t header[kLoginHeaderBytes] = {};
  PutU16(header, 3);
  PutU16(header + 2, 7);

  uint8_t request[kLoginRequestBytes] = {};
  PutText(request, kUserNameFieldBytes, userName);
  PutText(request + 32, kPasswordFieldBytes, password);
  PutU32(request + 48, 1);
  request[52] = 0;
  request[53] = channel;

  PacketBuilder packet(sequence, kLoginPacketBytes);
  packet.AddElement(kLoginHeader, header, sizeof header);
  packet.AddElement(kLoginRequest, request, sizeof request);
  packet.Finish(out);
  // The password is in out now; neither the builder's copy nor this one outlives this call.
  packet.Wipe();
  // A plain memset of an array about to go out of scope may be optimised away; explicit_bzero is
  // not.
  explicit_bzero(request, sizeof request);
}

void BuildChannelRequestPacket(ByteBuffer& out, uint32_t sequence, uint8_t sourceChannel, uint8_t destinationChannel) {
  uint8_t value[kChannelRequestBytes] = {};
  PutU32(value, 0);
  value[4] = sourceChannel;
  value[5] = destinationChannel;
  PacketBuilder(sequence).AddElement(kChannelRequest, value, sizeof value).Finish(out);
}

void BuildPtzControlPacket(ByteBuffer& out, uint32_t sequence, uint8_t channel, uint8_t command) {
  uint8_t value[kPtzControlBytes] = {};
  PutU32(value, 1);
  value[4] = channel;
  value[5] = command;
  PacketBuilder(sequence).AddElement(kPtzControl, value, sizeof value).Finish(out);
}

// Spreads the four packed 16-byte texts into 17-byte slots, one spare byte each, and shifts the
// tail to match: text 2 moves from offset 32 to 34, the bytes after the texts from 64 to 68.
ServerInfoBlock ServerInfoBlock::FromValue(const uint8_t value[kServerInfoBytes]) {
  ServerInfoBlock block;
  for (int k = 0; k < 4; ++k) {
    std::memcpy(block.bytes + 17 * k, value + 16 * k, 16);
  }
  std::memcpy(block.bytes + 68, value + 64, 4);
  block.bytes[72] = value[68];
  std::memcpy(block.bytes + 73, value + 69, 3);
  return block;
}

std::string ServerInfoBlock::Text(int index) const {
  assert(index >= 0 && index < 4);
  const char* text = reinterpret_cast<const char*>(bytes + 17 * index);
  return std::string(text, strnlen(text, 16));
}

std::string ServerInfoBlock::CompanyId() const {
  return Text(0);
}

SystemPacketFields SystemPacketFields::Parse(const uint8_t value[kSystemPacketBytes]) {
  SystemPacketFields fields;
  fields.bitRate = GetU32(value + 8);
  fields.width = GetU16(value + 12);
  fields.height = GetU16(value + 14);
  fields.frameRate = value[16];
  return fields;
}

// Overwrites bytes 8 to 16 only, so the caller's other bytes in value keep what they held.
void SystemPacketFields::Write(uint8_t value[kSystemPacketBytes]) const {
  PutU32(value + 8, bitRate);
  PutU16(value + 12, width);
  PutU16(value + 14, height);
  value[16] = frameRate;
}

StreamValues StreamValues::Parse(const uint8_t value[kStreamValuesBytes]) {
  StreamValues parsed;
  parsed.values[0] = GetU32(value);
  parsed.values[1] = GetU32(value + 4);
  return parsed;
}

FrameValues FrameValues::Parse(const uint8_t value[kFrameValuesBytes]) {
  FrameValues parsed;
  for (int i = 0; i < 3; ++i) {
    parsed.values[i] = GetU32(value + 4 * i);
  }
  return parsed;
}

int WalkPacket(ByteBuffer& reader, ElementHandler& handler) {
  uint8_t lengthWord[kLengthWordBytes] = {};
  uint32_t sequence = 0;
  reader.Read(lengthWord, kLengthWordBytes);
  reader.ReadU32(&sequence);
  // Signed 64-bit, so a length below the sequence number's size turns negative and the loop is
  // skipped instead of wrapping to a huge count.
  int64_t remaining = static_cast<int64_t>(GetBigU32(lengthWord)) - kSequenceBytes;

  int elements = 0;
  // Four bytes or fewer cannot hold a header and a value. With a length of 16, 12 remain; an
  // element with an 8-byte value uses them up and ends the walk.
  while (remaining > 4) {
    uint8_t header[kElementHeaderBytes] = {};
    if (reader.Read(header, sizeof header) != ByteBuffer::kOk) {
      // The packet ends before the element does: every further read would yield nothing.
      break;
    }
    const uint16_t type = GetU16(header);
    const uint16_t valueLength = GetU16(header + 2);
    const int32_t valueStart = reader.ReadPosition();
    ++elements;
    // A handler returning true must have consumed the value itself. On false the rest is skipped
    // from the noted start: with 3 of 10 bytes read, 7 are skipped.
    if (!handler.OnElement(type, valueLength, reader)) {
      reader.Skip(valueStart + valueLength - reader.ReadPosition());
    }
    remaining -= static_cast<int64_t>(valueLength) + kElementHeaderBytes;
  }
  return elements;
}

}  // namespace wire
