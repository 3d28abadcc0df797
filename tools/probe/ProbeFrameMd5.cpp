/*
 * Stream events drive one decoder, and its pictures come back through m_sink to Print, which
 * writes and numbers them.
 */
#include "tools/probe/ProbeFrameMd5.h"

#include <string>

#include "playback/PictureMd5.h"

ProbeFrameMd5::ProbeFrameMd5(FILE* out)
    : m_out(out), m_sink([this](const DecodedPicture& picture) { Print(picture); }) {}

void ProbeFrameMd5::OnStreamDescription(const wire::SystemPacketFields& description) {
  // A repeated description of the same size keeps the open decoder, and with it the reference
  // pictures that later chunks need.
  if (m_decoder.IsOpen() && description.width == m_width && description.height == m_height) {
    return;
  }
  // Drained before Open so that the old stream's pictures are printed first.
  m_decoder.Drain(m_sink);
  m_width = description.width;
  m_height = description.height;
  if (!m_decoder.Open(m_width, m_height)) {
    std::fputs("corvina-probe: no H.264 decoder\n", stderr);
  }
}

void ProbeFrameMd5::OnChunk(const uint8_t* bytes, int32_t length, uint32_t) {
  m_decoder.DecodeChunk(bytes, length, m_sink);
}

void ProbeFrameMd5::OnEnd() {
  m_decoder.Drain(m_sink);
  std::fflush(m_out);
}

void ProbeFrameMd5::Print(const DecodedPicture& picture) {
  const std::string line = FrameMd5Line(m_pictures++, picture) + "\n";
  std::fputs(line.c_str(), m_out);
}
