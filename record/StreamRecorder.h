// Writes an H.264 stream that arrives in chunks, cut any way a server cuts it, as a file that every
// player opens:
//
//   NAME.mp4           an MP4 file made by libavformat: the access units copied as they came (no
//                      re-encoding), their NAL units length-prefixed, the SPS and PPS of the first
//                      picture in the avcC record; one picture each 1/frame rate, B-pictures
//                      presented in the order of their picture order counts (DisplayOrder)
//   NAME.264, .h264    the plain Annex B elementary stream
//
// The file begins with the first IDR picture (with its SPS and PPS in front); what came before it
// is left out, as no player could show it. Chunks become NAL units (NalUnitAssembler, holding the
// last unit of every chunk until the next shows whether it goes on, so none is ever cut short) and
// NAL units access units (AccessUnitCutter). The frame rate is the server's declared one, else the
// stream's own timing information (the SPS), else 25.
//
// The file is written under a temporary name beside its own (PendingFile) and named by Finish
// only: a recording that failed (a full disk, a file size limit) or holds no picture leaves no
// file behind, and the recorder takes nothing more after a failure.
//
// An MP4 file has one picture size: a picture of another size (a new SPS) ends the MP4 recording
// before it (SizeChanged()); an elementary stream takes it and goes on.
//
// Not thread-safe: one thread owns it.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "playback/AccessUnitCutter.h"
#include "playback/NalUnitAssembler.h"
#include "record/DisplayOrder.h"
#include "record/PendingFile.h"

struct AVCodecContext;
struct AVCodecParserContext;
struct AVFormatContext;
struct AVPacket;
struct AVStream;

class StreamRecorder {
 public:
  enum class Format { kMp4, kElementaryStream };
  // The format that the file name's extension asks for: .mp4, or .264 and .h264 (any letter case);
  // false for any other name.
  static bool FormatOfPath(const std::string& path, Format* format);

  StreamRecorder();
  ~StreamRecorder();  // an unfinished recording is removed
  StreamRecorder(const StreamRecorder&) = delete;
  StreamRecorder& operator=(const StreamRecorder&) = delete;

  // Creates the temporary file beside path. False with a one-line message (a name without one of
  // the extensions above, a folder that does not exist, ...).
  bool Open(const std::string& path, std::string* error);
  // The frame rate the server declares (the SystemPacket's); the first one that is not 0, given
  // before the first picture, counts.
  void SetDeclaredFrameRate(int fps);
  // A new stream begins (after a channel switch, at a dump's VideoStart record): what came whole of
  // the old one is kept; a NAL unit cut short at its end is dropped.
  void StartStream();
  // The next chunk. False once the recording has failed (Error() says why).
  bool PushChunk(const uint8_t* bytes, int32_t length);
  // The stream ends: writes what is held and gives the file its name. False with a message when the
  // recording failed or holds no picture; no file is left behind then.
  bool Finish(std::string* error);

  bool Failed() const { return m_failed; }
  const std::string& Error() const { return m_error; }
  // The errno behind Error() when a call on the file failed (ENOSPC for a full disk, EACCES for a
  // folder that cannot be written, ...); 0 when none did.
  int ErrorNumber() const { return m_file.Error(); }
  const std::string& Path() const { return m_file.Path(); }
  int64_t Pictures() const { return m_pictures; }
  int Width() const { return m_width; }
  int Height() const { return m_height; }
  // The frame rate of the file, "25" or "30000/1001"; empty before the first picture.
  std::string FrameRateText() const;
  // An MP4 recording met a picture of another size and ended before it.
  bool SizeChanged() const { return m_sizeChanged; }
  // Pictures that came before the first IDR picture and were left out.
  int64_t SkippedBeforeIdr() const { return m_skipped; }

 private:
  struct ParserDeleter {
    void operator()(AVCodecParserContext* p) const;
  };
  struct ContextDeleter {
    void operator()(AVCodecContext* c) const;
  };
  struct MuxerDeleter {
    void operator()(AVFormatContext* f) const;
  };
  struct PacketDeleter {
    void operator()(AVPacket* p) const;
  };

  // What the H.264 parser reads from an access unit.
  struct Picture {
    int width = 0;
    int height = 0;
    int32_t pictureOrderCount = 0;
    int pixelFormat = -1;
  };

  void OnNalUnit(const uint8_t* bytes, size_t length);
  void OnAccessUnit(const AccessUnitCutter::Unit& unit);
  bool Parse(const std::vector<uint8_t>& unit, Picture* picture);
  bool StartFile(const Picture& picture);
  bool StartMp4(const Picture& picture);
  void AddToMp4(const std::vector<uint8_t>& unit, const Picture& picture, bool idr);
  void WriteReadyPackets();
  void Fail(const std::string& what, int averror);

  Format m_format = Format::kMp4;
  PendingFile m_file;
  NalUnitAssembler m_nalUnits{NalUnitAssembler::kDefaultMaxNalUnitBytes, NalUnitAssembler::Holding::kAlways};
  AccessUnitCutter m_cutter;
  NalUnitAssembler::NalUnitSink m_nalSink;
  AccessUnitCutter::UnitSink m_unitSink;

  std::unique_ptr<AVCodecParserContext, ParserDeleter> m_parser;
  std::unique_ptr<AVCodecContext, ContextDeleter> m_parserContext;
  std::vector<uint8_t> m_padded;  // the unit the parser reads, with FFmpeg's padding behind it

  std::unique_ptr<AVFormatContext, MuxerDeleter> m_muxer;
  AVStream* m_stream = nullptr;  // owned by m_muxer
  std::unique_ptr<AVPacket, PacketDeleter> m_packet;
  DisplayOrder m_order;
  std::deque<std::pair<std::vector<uint8_t>, bool>> m_waiting;  // samples and key flags, decoding order
  bool m_delayFixed = false;
  int64_t m_delay = 0;

  int m_declaredFps = 0;
  int m_frameRateNum = 0;
  int m_frameRateDen = 1;
  bool m_started = false;
  bool m_failed = false;
  bool m_finished = false;
  bool m_sizeChanged = false;
  std::string m_error;
  int64_t m_pictures = 0;
  int64_t m_skipped = 0;
  int m_width = 0;
  int m_height = 0;
};
