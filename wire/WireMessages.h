// The bytes exchanged with the agent server.
//
// Framing: a 4-byte big-endian length word L, then L bytes of packet body. The body is a 32-bit
// sequence number followed by elements back to back; an element is a 16-bit type, a 16-bit value
// length n and n value bytes. Every field but the length word is little-endian.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/ByteBuffer.h"

namespace wire {

// Element types.
enum : uint16_t {
  kLoginHeader = 40,
  kLoginRequest = 41,
  kLoginResponse = 42,
  kPtzControl = 51,
  kChannelRequest = 64,
  kChannelResponse = 65,
  kServerInfo = 70,
  kStreamValues = 97,
  kStreamValuesVideo = 98,
  kFrameValues = 99,
  kVideoStart = 100,
  kVideoNext = 102,
  kSystemPacket = 200,
};

// Value sizes of the elements as built and as read by the client.
constexpr uint16_t kLoginHeaderBytes = 4;
constexpr uint16_t kLoginRequestBytes = 56;
constexpr uint16_t kPtzControlBytes = 8;
constexpr uint16_t kChannelRequestBytes = 8;
constexpr uint16_t kLoginResponseBytes = 4;
constexpr uint16_t kChannelResponseBytes = 4;
constexpr uint16_t kServerInfoBytes = 72;
constexpr uint16_t kStreamValuesBytes = 8;
constexpr uint16_t kFrameValuesBytes = 12;
constexpr uint16_t kSystemPacketBytes = 40;

constexpr int32_t kLengthWordBytes = 4;
constexpr int32_t kSequenceBytes = 4;
constexpr int32_t kElementHeaderBytes = 4;
// The framing's limits, both ways: the largest packet, length word included, and the largest and
// smallest length word (a body holds at least its sequence number).
constexpr int32_t kMaxPacketBytes = 102402;
constexpr uint32_t kMaxPacketBodyBytes = kMaxPacketBytes - kLengthWordBytes;
constexpr uint32_t kMinPacketBodyBytes = kSequenceBytes;
// The largest value an element can carry (its length is a 16-bit field).
constexpr int32_t kMaxElementValueBytes = 65535;

constexpr int32_t kLoginPacketBytes = 76;    // length word, sequence, LoginHeader, LoginRequest
constexpr int32_t kUserNameFieldBytes = 32;  // 31 characters and the terminator
constexpr int32_t kPasswordFieldBytes = 16;  // 15 characters and the terminator

// Little-endian fields in and out of byte arrays.
inline uint16_t GetU16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
inline uint32_t GetU32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}
inline uint32_t GetBigU32(const uint8_t* p) {
  return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
         (static_cast<uint32_t>(p[2]) << 8) | static_cast<uint32_t>(p[3]);
}
inline void PutU16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
inline void PutU32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}
inline void PutBigU32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}

// Builds one packet: the length word, the sequence number, then elements. Used by the client for
// its requests and by the agent server for its answers.
class PacketBuilder {
 public:
  // reserveBytes: room for a packet of that many bytes, so that building it never moves the bytes
  // (a packet that carries a secret leaves no copy behind in freed storage).
  explicit PacketBuilder(uint32_t sequence, int32_t reserveBytes = 0);
  // Appends an element of the given type with n value bytes. A value of more than kMaxElementValueBytes does
  // not fit an element: the call asserts in debug builds and appends nothing.
  PacketBuilder& AddElement(uint16_t type, const void* value, int32_t n);
  // The whole packet, length word patched in. The builder may not be used afterwards.
  void Finish(ByteBuffer& out);
  // Overwrites the builder's bytes (after Finish, for a packet that carried a secret).
  void Wipe() { m_buffer.Wipe(); }
  int32_t Length() const { return m_buffer.Length(); }

 private:
  ByteBuffer m_buffer;
};

// The client's messages, each one whole packet. User name and password are single-byte texts; one
// longer than its field (31 and 15 characters) is cut to fit and always stays zero-terminated. The
// login leaves no copy of the password behind but the one in out, which the caller wipes
// (ByteBuffer::Wipe) once it is done with it.
void BuildLoginPacket(ByteBuffer& out, uint32_t sequence, std::string_view userName, std::string_view password,
                      uint8_t channel);
void BuildChannelRequestPacket(ByteBuffer& out, uint32_t sequence, uint8_t sourceChannel, uint8_t destinationChannel);
void BuildPtzControlPacket(ByteBuffer& out, uint32_t sequence, uint8_t channel, uint8_t command);

// The 76-byte block handed on from a ServerInfo element: the 72-byte value with every one of its
// four 16-byte texts followed by a terminating zero.
struct ServerInfoBlock {
  static constexpr int32_t kBytes = 76;
  uint8_t bytes[kBytes] = {};

  static ServerInfoBlock FromValue(const uint8_t value[kServerInfoBytes]);
  // The company identifier (at most 16 characters).
  std::string CompanyId() const;
  std::string Text(int index) const;  // index 0 to 3; 0 is the company identifier
  uint32_t Value() const { return GetU32(bytes + 68); }
  uint8_t ChannelCount() const { return bytes[72]; }
};
static_assert(sizeof(ServerInfoBlock) == ServerInfoBlock::kBytes);

// The fields of a SystemPacket (stream description) that the system uses.
struct SystemPacketFields {
  uint32_t bitRate = 0;  // bits per second
  uint16_t width = 0;
  uint16_t height = 0;
  uint8_t frameRate = 0;

  static SystemPacketFields Parse(const uint8_t value[kSystemPacketBytes]);
  void Write(uint8_t value[kSystemPacketBytes]) const;
};

// The two 32-bit values of a StreamValues element (97 or 98), not interpreted.
struct StreamValues {
  uint32_t values[2] = {};

  static StreamValues Parse(const uint8_t value[kStreamValuesBytes]);
};

// The three 32-bit values of a FrameValues element (99); the third tags the video chunks that
// arrive after it.
struct FrameValues {
  uint32_t values[3] = {};

  uint32_t Tag() const { return values[2]; }
  static FrameValues Parse(const uint8_t value[kFrameValuesBytes]);
};

// How a video chunk is marked on its way to the stream dump: the value of a VideoStart element, or
// of a VideoNext.
constexpr uint8_t kMarkVideoStart = 0;
constexpr uint8_t kMarkVideoNext = 1;

// Receives the elements of a walked packet. OnElement is called with the reader positioned at the
// value and returns whether it handled the element. A handled element reads exactly the value size
// its type defines, whatever the value length says; the walk goes on from wherever that leaves the
// reader. An element that is not handled is skipped by its value length.
class ElementHandler {
 public:
  virtual ~ElementHandler() = default;
  virtual bool OnElement(uint16_t type, uint16_t valueLength, ByteBuffer& reader) = 0;
};

// Walks one whole packet (length word included) held in reader from its read position:
//  1. L = the big-endian length word, then the sequence number; remaining = L - 4, signed.
//  2. While remaining > 4: read type and value length, hand the element on, and count
//     remaining down by value length + 4. A value length that drives remaining below zero ends the
//     walk after that element.
// Reads that would pass the end of the buffer yield nothing, so no byte outside it is ever read; the
// walk ends at an element header that the buffer no longer holds. Returns the number of elements handed on.
int WalkPacket(ByteBuffer& reader, ElementHandler& handler);

}  // namespace wire
