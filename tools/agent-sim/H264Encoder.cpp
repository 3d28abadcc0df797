#include "tools/agent-sim/H264Encoder.h"

#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libavutil/opt.h>
}

namespace agentsim {

namespace {

std::string AvError(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

// True when the Annex B bytes hold a NAL unit of type 5 (a slice of an IDR picture).
bool HoldsIdrSlice(const uint8_t* p, int n) {
  for (int i = 0; i + 3 < n; ++i) {
    if (p[i] == 0 && p[i + 1] == 0 && p[i + 2] == 1) {
      if ((p[i + 3] & 0x1F) == 5) {
        return true;
      }
      i += 2;
    }
  }
  return false;
}

}  // namespace

void H264Encoder::ContextDeleter::operator()(AVCodecContext* c) const {
  avcodec_free_context(&c);
}
void H264Encoder::FrameDeleter::operator()(AVFrame* f) const {
  av_frame_free(&f);
}
void H264Encoder::PacketDeleter::operator()(AVPacket* p) const {
  av_packet_free(&p);
}

H264Encoder::H264Encoder() = default;
H264Encoder::~H264Encoder() = default;

bool H264Encoder::Open(int width, int height, int fps, int64_t bitRate, int gop, std::string* error) {
  const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
  if (codec == nullptr) {
    *error = "libavcodec has no libx264 encoder";
    return false;
  }
  m_context.reset(avcodec_alloc_context3(codec));
  m_frame.reset(av_frame_alloc());
  m_packet.reset(av_packet_alloc());
  if (!m_context || !m_frame || !m_packet) {
    *error = "out of memory for the encoder";
    return false;
  }
  AVCodecContext* c = m_context.get();
  c->width = width;
  c->height = height;
  c->pix_fmt = AV_PIX_FMT_YUV420P;
  c->time_base = AVRational{1, fps};
  c->framerate = AVRational{fps, 1};
  c->bit_rate = bitRate;
  c->rc_max_rate = bitRate;
  c->rc_buffer_size = static_cast<int>(bitRate);  // one second of video
  c->gop_size = gop;
  c->keyint_min = gop;
  c->max_b_frames = 0;
  // One thread: x264's frame threads would hold pictures back, its slice threads would cut every
  // picture into several slices.
  c->thread_count = 1;
  av_opt_set(c->priv_data, "preset", "ultrafast", 0);
  av_opt_set(c->priv_data, "tune", "zerolatency", 0);
  av_opt_set(c->priv_data, "forced-idr", "1", 0);
  // No scene-cut keyframes: IDRs come every gop pictures or on request, nowhere else.
  av_opt_set(c->priv_data, "x264-params", "slices=1:scenecut=0:repeat-headers=1", 0);

  const int result = avcodec_open2(c, codec, nullptr);
  if (result < 0) {
    *error = "cannot open the libx264 encoder: " + AvError(result);
    return false;
  }
  m_frame->format = AV_PIX_FMT_YUV420P;
  m_frame->width = width;
  m_frame->height = height;
  const int buffers = av_frame_get_buffer(m_frame.get(), 0);
  if (buffers < 0) {
    *error = "cannot allocate an encoder picture: " + AvError(buffers);
    return false;
  }
  m_width = width;
  m_height = height;
  return true;
}

AccessUnitPtr H264Encoder::Encode(const uint8_t* const planes[3], const int strides[3], int64_t counter,
                                  bool forceIdr) {
  if (!m_context) {
    return nullptr;
  }
  AVFrame* f = m_frame.get();
  if (av_frame_make_writable(f) < 0) {
    return nullptr;
  }
  for (int i = 0; i < 3; ++i) {
    const int w = i == 0 ? m_width : m_width / 2;
    const int h = i == 0 ? m_height : m_height / 2;
    for (int y = 0; y < h; ++y) {
      std::memcpy(f->data[i] + static_cast<size_t>(y) * f->linesize[i], planes[i] + static_cast<size_t>(y) * strides[i],
                  static_cast<size_t>(w));
    }
  }
  f->pts = counter;
  f->pict_type = forceIdr ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
  if (avcodec_send_frame(m_context.get(), f) < 0) {
    return nullptr;
  }
  auto unit = std::make_shared<AccessUnit>();
  unit->counter = counter;
  // zerolatency without frame threads gives exactly one packet per picture, at once.
  while (avcodec_receive_packet(m_context.get(), m_packet.get()) == 0) {
    const AVPacket* p = m_packet.get();
    unit->bytes.insert(unit->bytes.end(), p->data, p->data + p->size);
    unit->idr = unit->idr || (p->flags & AV_PKT_FLAG_KEY) != 0;
    av_packet_unref(m_packet.get());
  }
  if (unit->bytes.empty()) {
    return nullptr;
  }
  // The key flag of libx264 also marks recovery points; only an IDR slice restarts a decoder.
  unit->idr = unit->idr && HoldsIdrSlice(unit->bytes.data(), static_cast<int>(unit->bytes.size()));
  return unit;
}

}  // namespace agentsim
