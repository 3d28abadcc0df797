// Walks arbitrary bytes as a received packet, with a handler that reads every element the way the
// client does (fixed sizes for the handled types, the value length for video), and drives ByteBuffer
// reads, skips and appends over the same bytes. Nothing may read outside the buffer.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "foundation/ByteBuffer.h"
#include "wire/WireMessages.h"

namespace {

class ReadingHandler : public wire::ElementHandler {
 public:
  bool OnElement(uint16_t type, uint16_t valueLength, ByteBuffer& reader) override {
    uint8_t value[wire::kServerInfoBytes] = {};
    switch (type) {
      case wire::kLoginResponse:
      case wire::kChannelResponse:
        reader.Read(value, 4);
        return true;
      case wire::kServerInfo: {
        reader.Read(value, wire::kServerInfoBytes);
        const wire::ServerInfoBlock block = wire::ServerInfoBlock::FromValue(value);
        m_sink += block.CompanyId().size() + block.ChannelCount();
        return true;
      }
      case wire::kStreamValues:
      case wire::kStreamValuesVideo:
        reader.Read(value, 8);
        return true;
      case wire::kFrameValues:
        reader.Read(value, 12);
        return true;
      case wire::kSystemPacket:
        reader.Read(value, wire::kSystemPacketBytes);
        m_sink += wire::SystemPacketFields::Parse(value).width;
        return true;
      case wire::kVideoStart:
      case wire::kVideoNext: {
        std::vector<uint8_t> chunk(valueLength);
        if (reader.Read(chunk.data(), valueLength) == ByteBuffer::kOk && valueLength > 0) {
          m_sink += chunk[valueLength - 1];
        }
        return true;
      }
      default:
        return false;
    }
  }
  size_t m_sink = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 200000) {
    return 0;
  }
  ByteBuffer packet(data, static_cast<int32_t>(size));
  ReadingHandler handler;
  wire::WalkPacket(packet, handler);

  // The same bytes as a script of buffer operations.
  ByteBuffer buffer;
  ByteBuffer script(data, static_cast<int32_t>(size));
  uint8_t op = 0;
  while (script.ReadU8(&op) == ByteBuffer::kOk) {
    uint8_t n = 0;
    script.ReadU8(&n);
    uint8_t scratch[256];
    switch (op % 4) {
      case 0:
        buffer.Append(data, static_cast<int32_t>(n < size ? n : size));
        break;
      case 1:
        buffer.Read(scratch, n);
        break;
      case 2:
        buffer.Skip(static_cast<int8_t>(n));
        break;
      default:
        buffer.Assign(data, static_cast<int32_t>(n < size ? n : size));
        break;
    }
  }
  return 0;
}
