// Decodes an H.264 elementary stream fed in pieces of any size (through libavcodec's parser, so
// chunk boundaries do not matter) and records what came out: the picture size, the number of
// pictures, decoding errors, and the frame counter band of every picture.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

struct AVCodecContext;
struct AVCodecParserContext;
struct AVFrame;
struct AVPacket;

class StreamDecoder {
 public:
  StreamDecoder();
  ~StreamDecoder();
  StreamDecoder(const StreamDecoder&) = delete;
  StreamDecoder& operator=(const StreamDecoder&) = delete;

  void Feed(const uint8_t* bytes, size_t n);
  // Decodes what the parser still holds back (the last access unit).
  void Flush();

  int Frames() const { return m_frames; }
  int Errors() const { return m_errors; }
  int Width() const { return m_width; }
  int Height() const { return m_height; }
  // The band of each picture (ReadFrameCounter), -1 where it did not read.
  const std::vector<int>& Counters() const { return m_counters; }
  // The luma plane of the last picture, tightly packed.
  const std::vector<uint8_t>& LastLuma() const { return m_lastLuma; }

 private:
  void Decode(const uint8_t* bytes, int n);
  void Receive();

  AVCodecContext* m_context = nullptr;
  AVCodecParserContext* m_parser = nullptr;
  AVFrame* m_frame = nullptr;
  AVPacket* m_packet = nullptr;
  int m_frames = 0;
  int m_errors = 0;
  int m_width = 0;
  int m_height = 0;
  std::vector<int> m_counters;
  std::vector<uint8_t> m_lastLuma;
};

// True when the Annex B bytes hold a slice of an IDR picture, an SPS and a PPS.
bool HoldsIdrWithParameterSets(const uint8_t* bytes, size_t n);
// True when the bytes hold a slice of an IDR picture.
bool HoldsIdrSlice(const uint8_t* bytes, size_t n);
