/*
 * Pins the byte layout of the wire messages in both directions. The builder tests compare whole
 * packets with hex dumps; the reading tests wrap hand-written bytes in a ByteBuffer, run
 * wire::WalkPacket over it and look at what RecordingHandler saw. The remaining tests cover the
 * fixed-size value blocks, which are parsed without a walk. A packet is a big-endian length that
 * does not count itself, a four-byte word, then elements with a little-endian type and length of
 * two bytes each.
 */
#include "wire/WireMessages.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<uint8_t> Bytes(const ByteBuffer& buffer) {
  return std::vector<uint8_t>(buffer.Data(), buffer.Data() + buffer.Length());
}

// Turns pairs of hex digits into bytes, with spaces allowed between pairs. A single character left
// at the end is dropped silently, and stoul throws on text that is not hex.
std::vector<uint8_t> Hex(const std::string& text) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i + 1 < text.size();) {
    if (text[i] == ' ') {
      ++i;
      continue;
    }
    out.push_back(static_cast<uint8_t>(std::stoul(text.substr(i, 2), nullptr, 16)));
    i += 2;
  }
  return out;
}

// Records every element and reads the handled types the way the client does.
struct Recorded {
  uint16_t type;
  uint16_t valueLength;
  // Where the reader stood when the handler was called: just past the element's four header bytes,
  // at the start of its value.
  int32_t position;
};

// The return value tells the walk who consumed the value: true means the handler has moved the
// reader itself, false leaves the walk to skip valueLength bytes. m_firstWord keeps the latest
// response only.
class RecordingHandler : public wire::ElementHandler {
 public:
  bool OnElement(uint16_t type, uint16_t valueLength, ByteBuffer& reader) override {
    m_elements.push_back({type, valueLength, reader.ReadPosition()});
    uint8_t value[wire::kServerInfoBytes] = {};
    switch (type) {
      case wire::kLoginResponse:
      case wire::kChannelResponse:
        // Reads four bytes whatever valueLength says;
        // HandledTypeReadsItsFixedSizeWhateverTheLengthSays depends on this.
        reader.Read(value, 4);
        m_firstWord = wire::GetU16(value);
        return true;
      case wire::kVideoNext:
        reader.Skip(valueLength);
        return true;
      default:
        return false;
    }
  }
  std::vector<Recorded> m_elements;
  uint16_t m_firstWord = 0;
};

}  // namespace

TEST(WireMessagesTest, ChannelRequestBytes) {
  ByteBuffer packet;
  wire::BuildChannelRequestPacket(packet, 2, 0, 3);
  // The length 0x10 is 16, the 20 bytes of the packet less the length word. The last argument, 3,
  // lands at offset 5 of the eight-byte value, which is byte 17 of the packet.
  EXPECT_EQ(Bytes(packet), Hex("00 00 00 10 02 00 00 00 40 00 08 00 00 00 00 00 00 03 00 00"));
}

TEST(WireMessagesTest, PtzControlBytes) {
  ByteBuffer packet;
  wire::BuildPtzControlPacket(packet, 3, 0, 5);
  EXPECT_EQ(Bytes(packet), Hex("00 00 00 10 03 00 00 00 33 00 08 00 01 00 00 00 00 05 00 00"));
}

TEST(WireMessagesTest, LoginPacketLayout) {
  ByteBuffer packet;
  wire::BuildLoginPacket(packet, 1, "admin", "", 2);
  const std::vector<uint8_t> bytes = Bytes(packet);
  ASSERT_EQ(bytes.size(), 76u);
  // 0x48 is 72, or 76 less the length word. The first element carries four bytes and the second
  // announces 0x38 = 56, so the second value starts at 8 + 8 + 4 = 20.
  const std::vector<uint8_t> prefix = Hex("00 00 00 48 01 00 00 00 28 00 04 00 03 00 07 00 29 00 38 00");
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 20), prefix);
  const uint8_t* value = bytes.data() + 20;
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(value)), "admin");
  // The name and password fields take 48 bytes together, and whatever the text does not fill must
  // go out as zeros.
  for (int i = 5; i < 48; ++i) {
    EXPECT_EQ(value[i], 0) << "byte " << i << " of the request";
  }
  // The last eight bytes are laid out like a PTZ value: a word of 1, then the channel argument at
  // offset 5, here 48 + 5 = 53.
  EXPECT_EQ(wire::GetU32(value + 48), 1u);
  EXPECT_EQ(value[52], 0);
  EXPECT_EQ(value[53], 2);
  EXPECT_EQ(value[54], 0);
  EXPECT_EQ(value[55], 0);
}

TEST(WireMessagesTest, OverlongCredentialsAreCutAndTerminated) {
  struct Case {
    size_t userLength;
    // The name field holds 32 bytes and the password field 16, terminator included. So 31 and 15
    // just fit, 32 and 16 lose one character, and 70000 would not fit in a 16-bit length.
    size_t passwordLength;
  } const cases[] = {{31, 15}, {32, 16}, {200, 300}, {0, 0}, {70000, 70000}};
  for (const Case& c : cases) {
    ByteBuffer packet;
    wire::BuildLoginPacket(packet, 9, std::string(c.userLength, 'u'), std::string(c.passwordLength, 'p'), 0);
    const std::vector<uint8_t> bytes = Bytes(packet);
    ASSERT_EQ(bytes.size(), 76u);
    const char* value = reinterpret_cast<const char*>(bytes.data() + 20);
    EXPECT_EQ(std::string(value), std::string(std::min<size_t>(c.userLength, 31), 'u'));
    EXPECT_EQ(std::string(value + 32), std::string(std::min<size_t>(c.passwordLength, 15), 'p'));
    EXPECT_EQ(value[31], 0);
    EXPECT_EQ(value[47], 0);
    // The word right behind the password field is still 1, so a long password has not run over it.
    EXPECT_EQ(wire::GetU32(bytes.data() + 20 + 48), 1u);
  }
}

TEST(WireMessagesTest, LoginResponseResultIsTheFirstTwoBytes) {
  struct Case {
    // The last two bytes vary to show that they do not count: 00 00 01 00 gives 0, and 01 00 FF FF
    // gives 1.
    const char* value;
    uint16_t result;
  } const cases[] = {{"01 00 00 00", 1}, {"02 00 00 00", 2}, {"00 00 01 00", 0}, {"01 00 FF FF", 1}};
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes = Hex("00 00 00 0C 05 00 00 00 2A 00 04 00");
    const std::vector<uint8_t> value = Hex(c.value);
    bytes.insert(bytes.end(), value.begin(), value.end());
    ByteBuffer reader(bytes.data(), static_cast<int32_t>(bytes.size()));
    RecordingHandler handler;
    EXPECT_EQ(wire::WalkPacket(reader, handler), 1);
    EXPECT_EQ(handler.m_firstWord, c.result) << c.value;
  }
}

TEST(WireMessagesTest, TwoElementsCountRemainingDownToZero) {
  // remaining starts at 22, is 14 after the ChannelResponse and 0 after the VideoNext.
  std::vector<uint8_t> bytes = Hex("00 00 00 1A 07 00 00 00 41 00 04 00 01 00 02 00 66 00 0A 00");
  // Supplies the ten value bytes (0x0A) that the VideoNext header announces, making 30 bytes: the
  // length word plus 0x1A = 26.
  bytes.resize(bytes.size() + 10, 0xAB);
  ByteBuffer reader(bytes.data(), static_cast<int32_t>(bytes.size()));
  RecordingHandler handler;
  EXPECT_EQ(wire::WalkPacket(reader, handler), 2);
  ASSERT_EQ(handler.m_elements.size(), 2u);
  EXPECT_EQ(handler.m_elements[0].type, wire::kChannelResponse);
  EXPECT_EQ(handler.m_elements[1].type, wire::kVideoNext);
  EXPECT_EQ(handler.m_elements[1].position, 20);
  EXPECT_EQ(reader.ReadPosition(), reader.Length());
}

TEST(WireMessagesTest, IgnoredTypeIsSkippedByItsLength) {
  std::vector<uint8_t> bytes = Hex("00 00 00 16 01 00 00 00 27 00 06 00 AA AA AA AA AA AA 2A 00 04 00 01 00 00 00");
  ByteBuffer reader(bytes.data(), static_cast<int32_t>(bytes.size()));
  RecordingHandler handler;
  EXPECT_EQ(wire::WalkPacket(reader, handler), 2);
  ASSERT_EQ(handler.m_elements.size(), 2u);
  EXPECT_EQ(handler.m_elements[1].type, wire::kLoginResponse);
  // 8 bytes of packet header, 4 + 6 for the ignored element and 4 for the next element header make
  // 22.
  EXPECT_EQ(handler.m_elements[1].position, 22);
  EXPECT_EQ(handler.m_firstWord, 1);
}

TEST(WireMessagesTest, HandledTypeReadsItsFixedSizeWhateverTheLengthSays) {
  // A LoginResponse that claims 8 bytes: the handler reads 4, and the walk goes on from there, so
  // the next "element" is read from the middle of the value.
  std::vector<uint8_t> bytes =
      Hex("00 00 00 18 01 00 00 00 2A 00 08 00 01 00 00 00 27 00 00 00 2A 00 04 00 02 00 00 00");
  ByteBuffer reader(bytes.data(), static_cast<int32_t>(bytes.size()));
  RecordingHandler handler;
  wire::WalkPacket(reader, handler);
  // At least two, because only the place where the second element is read matters here: 8 + 4 + 4
  // = 16, with its value at 20.
  ASSERT_GE(handler.m_elements.size(), 2u);
  EXPECT_EQ(handler.m_elements[1].type, 39);
  EXPECT_EQ(handler.m_elements[1].position, 20);
}

TEST(WireMessagesTest, WalkStopsAtFourOrLessAndOnNegativeRemaining) {
  // Remaining starts at L - 4, and an element is read only while it is above 4. L = 8 leaves 4 and
  // gives none; L = 9 leaves 5 and gives one. FF FF FF FF has to count as a huge length, since
  // taken as -1 it would give no element.
  struct Case {
    const char* packet;
    size_t elements;
    const char* why;
  } const cases[] = {
      {"00 00 00 08 01 00 00 00 27 00 00 00", 0, "an empty element that ends the packet is not looked at"},
      {"00 00 00 04 01 00 00 00", 0, "no elements"},
      {"00 00 00 09 01 00 00 00 27 00 00 00 00", 1, "L of 9 holds one element"},
      {"00 00 00 10 01 00 00 00 27 00 FF 00 00 00 00 00 27 00 00 00", 1, "length drives remaining below zero"},
      {"00 00 00 00 01 00 00 00", 0, "L of 0"},
      {"FF FF FF FF 01 00 00 00 27 00 02 00 00 00", 1, "L far beyond the buffer ends at the buffer"},
      {"00 00", 0, "not even a length word"},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes = Hex(c.packet);
    ByteBuffer reader(bytes.data(), static_cast<int32_t>(bytes.size()));
    RecordingHandler handler;
    wire::WalkPacket(reader, handler);
    EXPECT_EQ(handler.m_elements.size(), c.elements) << c.why;
    // Must hold even where an element claims 255 bytes in a packet of 20.
    EXPECT_LE(reader.ReadPosition(), reader.Length()) << c.why;
  }
}

TEST(WireMessagesTest, ServerInfoBlockTerminatesEveryText) {
  uint8_t value[wire::kServerInfoBytes];
  for (int i = 0; i < 64; ++i) {
    // Sixteen each of A, B, C and D with no zero between them, so the terminators checked below
    // can only come from FromValue.
    value[i] = static_cast<uint8_t>('A' + i / 16);
  }
  wire::PutU32(value + 64, 0x01020304);
  value[68] = 16;
  value[69] = 0x69;
  value[70] = 0x70;
  value[71] = 0x71;
  const wire::ServerInfoBlock block = wire::ServerInfoBlock::FromValue(value);
  EXPECT_EQ(block.CompanyId(), std::string(16, 'A'));
  EXPECT_EQ(block.Text(3), std::string(16, 'D'));
  for (int k = 0; k < 4; ++k) {
    // Each 16-byte text grows to 17 with its terminator, so everything behind the four texts moves
    // up by 4: wire byte 69 is found at 73.
    EXPECT_EQ(block.bytes[17 * k + 16], 0);
  }
  EXPECT_EQ(block.Value(), 0x01020304u);
  EXPECT_EQ(block.ChannelCount(), 16);
  EXPECT_EQ(block.bytes[73], 0x69);
  EXPECT_EQ(block.bytes[75], 0x71);
}

TEST(WireMessagesTest, SystemPacketFieldsRoundTrip) {
  uint8_t value[wire::kSystemPacketBytes] = {};
  wire::SystemPacketFields fields{512000, 352, 288, 25};
  fields.Write(value);
  // 352 is 0x0160, low byte first. The round trip alone would miss a wrong offset or byte order
  // shared by Write and Parse.
  EXPECT_EQ(value[12], 0x60);
  EXPECT_EQ(value[13], 0x01);
  const wire::SystemPacketFields back = wire::SystemPacketFields::Parse(value);
  EXPECT_EQ(back.bitRate, 512000u);
  EXPECT_EQ(back.width, 352);
  EXPECT_EQ(back.height, 288);
  EXPECT_EQ(back.frameRate, 25);
}

TEST(WireMessagesTest, StreamAndFrameValuesAreLittleEndianWords) {
  const uint8_t value[wire::kFrameValuesBytes] = {0x01, 0x02, 0x03, 0x04, 0xFF, 0, 0, 0x80, 7, 0, 0, 0};
  const wire::FrameValues frame = wire::FrameValues::Parse(value);
  EXPECT_EQ(frame.values[0], 0x04030201u);
  // The top bit is set, so a byte widened with its sign would show up here.
  EXPECT_EQ(frame.values[1], 0x800000FFu);
  EXPECT_EQ(frame.Tag(), 7u);
  // Starts at the second word, so the two words read are the last eight of the twelve bytes.
  const wire::StreamValues stream = wire::StreamValues::Parse(value + 4);
  EXPECT_EQ(stream.values[0], 0x800000FFu);
  EXPECT_EQ(stream.values[1], 7u);
}
