/*
 * Feeds an H.264 stream to libavcodec one NAL unit at a time and passes the decoded pictures to
 * the caller's sink. A chunk goes through the assembler, which calls back into DecodeNalUnit for
 * each unit it releases; that sends the unit and then collects whatever pictures are ready. Along
 * the way the latest SPS and PPS are remembered, because the assembler's whole-unit test needs
 * them to set up a second, short-lived decoder. Open must succeed before chunks or Drain have any
 * effect.
 */
#include "playback/H264Decoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

void H264Decoder::ContextDeleter::operator()(AVCodecContext* context) const {
  // Takes the address of the local copy: libavcodec frees the object and nulls this copy, not the
  // owner's pointer.
  avcodec_free_context(&context);
}

void H264Decoder::FrameDeleter::operator()(AVFrame* frame) const {
  av_frame_free(&frame);
}

void H264Decoder::PacketDeleter::operator()(AVPacket* packet) const {
  av_packet_free(&packet);
}

namespace {

constexpr size_t kStartCodeBytes = 3;
constexpr uint8_t kNalTypeIdrSlice = 5;
constexpr uint8_t kNalTypeSps = 7;
constexpr uint8_t kNalTypePps = 8;

uint8_t NalType(const uint8_t* unit, size_t length) {
  // The low five bits of the byte after the start code are the type: 00 00 01 65 gives 0x65 & 0x1f
  // = 5, an IDR slice. A unit with nothing after its start code gives 0, which matches none of the
  // types above.
  return length > kStartCodeBytes ? static_cast<uint8_t>(unit[kStartCodeBytes] & 0x1f) : 0;
}

// Sends one NAL unit (borrowed; libavcodec copies it into padded storage of its own).
int SendUnit(AVCodecContext* context, AVPacket* packet, const uint8_t* bytes, size_t length) {
  av_packet_unref(packet);
  packet->data = const_cast<uint8_t*>(bytes);
  packet->size = static_cast<int>(length);
  const int result = avcodec_send_packet(context, packet);
  // The borrowed pointer must not outlive the call, since the assembler's bytes are valid only
  // during its callback.
  packet->data = nullptr;
  packet->size = 0;
  return result;
}

}  // namespace

// A failed allocation here is reported by Open. The test captures this, which stays valid because
// the class cannot be copied.
H264Decoder::H264Decoder() : m_frame(av_frame_alloc()), m_packet(av_packet_alloc()) {
  m_assembler.SetWholeUnitTest(
      [this](const uint8_t* bytes, size_t length) { return DecodesWholeApart(bytes, length); });
}

H264Decoder::~H264Decoder() = default;

bool H264Decoder::Open(int32_t width, int32_t height) {
  Close();
  m_assembler.StartStream();
  if (m_frame == nullptr || m_packet == nullptr) {
    return false;
  }
  // The decoder belongs to the library and is never freed here.
  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
  if (codec == nullptr) {
    return false;
  }
  std::unique_ptr<AVCodecContext, ContextDeleter> context(avcodec_alloc_context3(codec));
  if (context == nullptr) {
    return false;
  }
  context->codec_type = AVMEDIA_TYPE_VIDEO;
  context->codec_id = AV_CODEC_ID_H264;
  context->width = width;
  context->height = height;
  context->coded_width = width;
  context->coded_height = height;
  // Lets a packet carry less than a whole picture; without it libavcodec would take each
  // single-slice packet for a complete frame.
  context->flags2 |= AV_CODEC_FLAG2_CHUNKS;
  context->thread_count = 1;
  context->error_concealment = 0;
  if (avcodec_open2(context.get(), codec, nullptr) < 0) {
    return false;
  }
  // Stored only once opened, so every failure above leaves the decoder closed and frees the
  // context.
  m_context = std::move(context);
  return true;
}

void H264Decoder::Close() {
  m_context.reset();
}

void H264Decoder::DecodeChunk(const uint8_t* bytes, int32_t length, const PictureSink& sink, int32_t begin) {
  if (m_context == nullptr) {
    return;
  }
  m_assembler.PushChunk(
      bytes, length, [this, &sink](const uint8_t* unit, size_t unitLength) { DecodeNalUnit(unit, unitLength, sink); },
      begin);
}

void H264Decoder::Restart() {
  // m_lastSps and m_lastPps are kept, so the whole-unit test can judge the very next IDR slice.
  m_assembler.StartStream();
  if (m_context != nullptr) {
    avcodec_flush_buffers(m_context.get());
  }
}

void H264Decoder::Drain(const PictureSink& sink) {
  if (m_context == nullptr) {
    return;
  }
  // The held unit must go in before the null packet, after which the decoder accepts no more input
  // until it is flushed.
  m_assembler.Flush([this, &sink](const uint8_t* unit, size_t unitLength) { DecodeNalUnit(unit, unitLength, sink); });
  if (avcodec_send_packet(m_context.get(), nullptr) == 0) {
    ReceivePictures(sink);
  }
  // Out of the drained state, ready for the next stream.
  avcodec_flush_buffers(m_context.get());
}

int32_t H264Decoder::Width() const {
  return m_context != nullptr ? m_context->width : 0;
}

int32_t H264Decoder::Height() const {
  return m_context != nullptr ? m_context->height : 0;
}

bool H264Decoder::DecodesWholeApart(const uint8_t* bytes, size_t length) {
  // The first slice of an IDR picture: first_mb_in_slice, the slice header's first field, is 0
  // exactly when its Exp-Golomb code is the single bit 1.
  constexpr size_t kFirstSliceByte = kStartCodeBytes + 1;
  // Byte 4 follows the 3-byte start code and the NAL header, so at least 5 bytes are needed. Its
  // top bit set means first_mb_in_slice is 0. Units of the same chunk that precede this one were
  // already handed on, so an SPS and PPS just ahead of the slice are known here.
  if (length <= kFirstSliceByte || length > static_cast<size_t>(INT32_MAX) ||
      NalType(bytes, length) != kNalTypeIdrSlice || (bytes[kFirstSliceByte] & 0x80) == 0 || m_lastSps.empty() ||
      m_lastPps.empty() || m_frame == nullptr) {
    return false;
  }
  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
  std::unique_ptr<AVCodecContext, ContextDeleter> apart(codec != nullptr ? avcodec_alloc_context3(codec) : nullptr);
  std::unique_ptr<AVPacket, PacketDeleter> packet(av_packet_alloc());
  std::unique_ptr<AVFrame, FrameDeleter> frame(av_frame_alloc());
  if (apart == nullptr || packet == nullptr || frame == nullptr) {
    return false;
  }
  apart->flags2 |= AV_CODEC_FLAG2_CHUNKS;
  apart->thread_count = 1;
  apart->error_concealment = 0;
  // Any fault in the slice's data (running out of bits among them) fails its decoding.
  apart->err_recognition = AV_EF_CRCCHECK | AV_EF_BITSTREAM | AV_EF_BUFFER | AV_EF_EXPLODE | AV_EF_CAREFUL;
  if (avcodec_open2(apart.get(), codec, nullptr) < 0) {
    return false;
  }
  // A new context knows no parameter sets, so they must precede the slice.
  if (SendUnit(apart.get(), packet.get(), m_lastSps.data(), m_lastSps.size()) < 0 ||
      SendUnit(apart.get(), packet.get(), m_lastPps.data(), m_lastPps.size()) < 0 ||
      SendUnit(apart.get(), packet.get(), bytes, length) < 0) {
    return false;
  }
  // A picture comes out only once its last macroblock was decoded.
  return avcodec_receive_frame(apart.get(), frame.get()) == 0 && frame->decode_error_flags == 0;
}

void H264Decoder::DecodeNalUnit(const uint8_t* bytes, size_t length, const PictureSink& sink) {
  // SendUnit narrows the length to int, so a longer unit is dropped.
  if (length > static_cast<size_t>(INT32_MAX)) {
    return;
  }
  const uint8_t type = NalType(bytes, length);
  if (type == kNalTypeSps) {
    m_lastSps.assign(bytes, bytes + length);
  } else if (type == kNalTypePps) {
    m_lastPps.assign(bytes, bytes + length);
  }
  // EAGAIN means the unit was not taken because pictures are waiting: they are collected to make
  // room, then the same unit is sent again.
  if (SendUnit(m_context.get(), m_packet.get(), bytes, length) == AVERROR(EAGAIN)) {
    ReceivePictures(sink);
    SendUnit(m_context.get(), m_packet.get(), bytes, length);
  }
  // A unit that the decoder rejects produces no picture; nothing else happens.
  ReceivePictures(sink);
}

void H264Decoder::ReceivePictures(const PictureSink& sink) {
  // Ends on any nonzero result, be it more input needed, end of stream or an error. Pictures are
  // counted even when the sink is empty.
  while (avcodec_receive_frame(m_context.get(), m_frame.get()) == 0) {
    const DecodedPicture picture = PictureOfFrame(m_frame.get());
    ++m_picturesDecoded;
    if (sink) {
      sink(picture);
    }
    // Released only after the sink returns, as the same frame object receives the next picture.
    av_frame_unref(m_frame.get());
  }
}
