/*
 * Turns pieces of an H.264 byte stream into decoded pictures and tallies what came out. Feed runs
 * the bytes through the parser, which joins them into access units; Decode hands each unit to the
 * codec, and Receive drains the pictures that are ready. Failures in parsing, sending and
 * receiving all add to one error count. Flush has to come last, because the parser and codec hold
 * data back until they are told the stream ended. The two free functions only scan for start codes
 * and need no decoder.
 */
#include "tests/tools/StreamDecoder.h"

#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
}

#include "tools/agent-sim/AgentSim.h"

namespace {

// The NAL unit types present in Annex B bytes, as a bit set.
uint32_t NalTypes(const uint8_t* p, size_t n) {
  uint32_t types = 0;
  // The bound leaves room for the byte after the start code, so a start code that ends the buffer
  // is not counted. A 4-byte start code matches from its second zero.
  for (size_t i = 0; i + 3 < n; ++i) {
    if (p[i] == 0 && p[i + 1] == 0 && p[i + 2] == 1) {
      // The low five bits of the NAL header are the type, so the shift stays within 0 to 31: a
      // header of 0x65 gives 5, an IDR slice.
      types |= 1u << (p[i + 3] & 0x1F);
      i += 2;
    }
  }
  return types;
}

}  // namespace

bool HoldsIdrWithParameterSets(const uint8_t* bytes, size_t n) {
  const uint32_t t = NalTypes(bytes, n);
  // Types 5, 7 and 8 are the IDR slice, the SPS and the PPS; their order is not checked.
  return (t & (1u << 5)) && (t & (1u << 7)) && (t & (1u << 8));
}

bool HoldsIdrSlice(const uint8_t* bytes, size_t n) {
  return (NalTypes(bytes, n) & (1u << 5)) != 0;
}

StreamDecoder::StreamDecoder() {
  // The codecs' informational lines would drown the test output; warnings still show.
  av_log_set_level(AV_LOG_WARNING);
  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
  m_context = avcodec_alloc_context3(codec);
  m_context->thread_count = 1;
  // Makes the decoder report damage as an error instead of passing over it, so that Errors() can
  // show it.
  m_context->err_recognition = AV_EF_EXPLODE;
  avcodec_open2(m_context, codec, nullptr);
  m_parser = av_parser_init(AV_CODEC_ID_H264);
  m_frame = av_frame_alloc();
  m_packet = av_packet_alloc();
}

StreamDecoder::~StreamDecoder() {
  av_packet_free(&m_packet);
  av_frame_free(&m_frame);
  av_parser_close(m_parser);
  avcodec_free_context(&m_context);
}

void StreamDecoder::Feed(const uint8_t* bytes, size_t n) {
  std::vector<uint8_t> padded(bytes, bytes + n);
  // libavcodec may read past the end of its input, so the buffer ends in zeroed padding that is
  // not counted in the size.
  padded.resize(n + AV_INPUT_BUFFER_PADDING_SIZE, 0);
  const uint8_t* p = padded.data();
  int left = static_cast<int>(n);
  while (left > 0) {
    uint8_t* out = nullptr;
    int outSize = 0;
    const int used = av_parser_parse2(m_parser, m_context, &out, &outSize, p, left, AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
    if (used < 0) {
      ++m_errors;
      return;
    }
    p += used;
    left -= used;
    if (outSize > 0) {
      Decode(out, outSize);
    }
  }
}

void StreamDecoder::Flush() {
  uint8_t* out = nullptr;
  int outSize = 0;
  // Empty input tells the parser that the stream ended, and it gives out the unit it was still
  // collecting.
  av_parser_parse2(m_parser, m_context, &out, &outSize, nullptr, 0, AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
  if (outSize > 0) {
    Decode(out, outSize);
  }
  // A null packet puts the codec into draining mode: it gives out its delayed pictures and takes
  // no further packets.
  avcodec_send_packet(m_context, nullptr);
  Receive();
}

void StreamDecoder::Decode(const uint8_t* bytes, int n) {
  std::vector<uint8_t> copy(bytes, bytes + n);
  copy.resize(static_cast<size_t>(n) + AV_INPUT_BUFFER_PADDING_SIZE, 0);
  m_packet->data = copy.data();
  m_packet->size = n;
  const int result = avcodec_send_packet(m_context, m_packet);
  // The packet is a member and outlives the local copy, so it must not keep pointing at it.
  m_packet->data = nullptr;
  m_packet->size = 0;
  if (result < 0 && result != AVERROR(EAGAIN)) {
    ++m_errors;
  }
  Receive();
}

void StreamDecoder::Receive() {
  while (true) {
    const int result = avcodec_receive_frame(m_context, m_frame);
    // EAGAIN means the codec needs another packet first; EOF means that draining is complete.
    if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) {
      return;
    }
    if (result < 0) {
      ++m_errors;
      return;
    }
    ++m_frames;
    m_width = m_frame->width;
    m_height = m_frame->height;
    // A damaged picture still counts as a frame, and adds one error however many flags it carries.
    if ((m_frame->flags & AV_FRAME_FLAG_CORRUPT) != 0 || m_frame->decode_error_flags != 0) {
      ++m_errors;
    }
    // An unreadable band is stored too, so the list keeps one entry per picture and its index is
    // the output order.
    m_counters.push_back(
        agentsim::ReadFrameCounter(m_frame->data[0], m_frame->width, m_frame->height, m_frame->linesize[0]));
    m_lastLuma.resize(static_cast<size_t>(m_width) * m_height);
    // Rows are copied one by one because linesize can be larger than the width.
    for (int y = 0; y < m_height; ++y) {
      std::memcpy(m_lastLuma.data() + static_cast<size_t>(y) * m_width,
                  m_frame->data[0] + static_cast<size_t>(y) * m_frame->linesize[0], static_cast<size_t>(m_width));
    }
    av_frame_unref(m_frame);
  }
}
