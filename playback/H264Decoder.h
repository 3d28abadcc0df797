// The H.264 decoder of the player: libavcodec's decoder fed one whole NAL unit per packet
// (AV_CODEC_FLAG2_CHUNKS), with the chunks of the stream cut into NAL units by NalUnitAssembler. A
// picture is handed out as soon as its last slice has been decoded (and the stream's reordering
// allows), so a stream of whole-frame chunks is shown without waiting for the next chunk, and a
// stream cut any other way still decodes exactly.
//
// Until the assembler trusts the server's chunking, the first slice of an IDR picture that ends a
// chunk would wait for the next chunk (the next picture) to show that it was whole. The decoder
// tells instead: it decodes the slice apart, in a context of its own with the stream's latest
// parameter sets and strict error checks, and a slice that gives a whole picture there without an
// error is whole (NalUnitAssembler::SetWholeUnitTest). So a new connection's first picture is
// shown as soon as its chunk came; the one decoded apart is thrown away, and the stream's own
// decoder decodes the slice as ever.
//
// Single-threaded decoding: frame threads would hold thread_count - 1 pictures back, and slices
// arrive one per packet anyway. Error concealment is off: pictures of several slices would
// otherwise be concealed slice by slice, which is slow and changes nothing in an intact stream.
//
// Not thread-safe: the decoding thread owns it (the probe's and the tests' threads own theirs).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "playback/DecodedPicture.h"
#include "playback/NalUnitAssembler.h"

struct AVCodecContext;
struct AVFrame;
struct AVPacket;

class H264Decoder {
 public:
  // Called for every decoded picture, in display order, on the thread that feeds the decoder.
  using PictureSink = std::function<void(const DecodedPicture& picture)>;

  H264Decoder();
  ~H264Decoder();
  H264Decoder(const H264Decoder&) = delete;
  H264Decoder& operator=(const H264Decoder&) = delete;

  // Closes a decoder that is open (pictures it holds are lost: Drain first to keep them), then opens
  // a new one for pictures of width x height (the size the stream declared; the stream's own
  // parameter sets win). A new stream begins for the assembler (what it learned of the server's
  // chunking stays: see NalUnitAssembler). False when libavcodec has no H.264
  // decoder or cannot open it; the decoder is then closed.
  bool Open(int32_t width, int32_t height);
  void Close();
  bool IsOpen() const { return m_context != nullptr; }

  // Decodes one chunk of the stream as the server cut it. Does nothing when not open. begin > 0
  // (right after Restart only): decoding starts at that byte of the chunk.
  void DecodeChunk(const uint8_t* bytes, int32_t length, const PictureSink& sink, int32_t begin = 0);
  // The stream goes on from an IDR picture after pictures were skipped: the NAL unit held back and
  // every picture the decoder holds are dropped (unshown); the parameter sets it has seen stay.
  void Restart();
  // The stream ends: decodes the NAL unit held back and hands out every picture the decoder still
  // holds for reordering. The decoder stays open for a new stream.
  void Drain(const PictureSink& sink);
  // A new connection begins: the assembler learns the chunking anew (NalUnitAssembler::
  // StartConnection). Call after Drain, before the new connection's first chunk.
  void StartConnection() { m_assembler.StartConnection(); }

  // The size of the context (the stream's last parameter sets once a picture was decoded).
  int32_t Width() const;
  int32_t Height() const;
  const NalUnitAssembler& Assembler() const { return m_assembler; }
  uint64_t PicturesDecoded() const { return m_picturesDecoded; }

 private:
  struct ContextDeleter {
    void operator()(AVCodecContext* context) const;
  };
  struct FrameDeleter {
    void operator()(AVFrame* frame) const;
  };
  struct PacketDeleter {
    void operator()(AVPacket* packet) const;
  };

  void DecodeNalUnit(const uint8_t* bytes, size_t length, const PictureSink& sink);
  // The whole-unit test of the assembler: true for the first slice of an IDR picture that decodes
  // to a whole picture without an error in a context of its own (see above).
  bool DecodesWholeApart(const uint8_t* bytes, size_t length);
  void ReceivePictures(const PictureSink& sink);

  std::unique_ptr<AVCodecContext, ContextDeleter> m_context;
  std::unique_ptr<AVFrame, FrameDeleter> m_frame;
  std::unique_ptr<AVPacket, PacketDeleter> m_packet;
  NalUnitAssembler m_assembler;
  uint64_t m_picturesDecoded = 0;
  // The stream's latest SPS and PPS as the assembler handed them on (start code included).
  std::vector<uint8_t> m_lastSps;
  std::vector<uint8_t> m_lastPps;
};
