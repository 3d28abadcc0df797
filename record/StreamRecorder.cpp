/*
 * Turns chunks of an H.264 byte stream into an MP4 file or a plain elementary stream, without
 * encoding anything again. A chunk goes through m_nalUnits to OnNalUnit, from there through
 * m_cutter to OnAccessUnit, which waits for a usable IDR picture, starts the file and then writes
 * or queues the pictures. For MP4, m_waiting holds the samples until m_order has placed them in
 * display order, as a packet needs both its decoding and its presentation time. Open comes first
 * and Finish last; Finish drains these stages in the same order before the file gets its name. A
 * failure at any stage goes through Fail, which removes the file and makes later chunks be
 * dropped.
 */
#include "record/StreamRecorder.h"

#include <algorithm>
#include <cctype>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libavutil/mem.h>
#include <libavutil/pixdesc.h>
}

namespace {

constexpr int kDefaultFrameRate = 25;
constexpr int kIoBufferBytes = 64 * 1024;
constexpr uint8_t kStartCode[4] = {0, 0, 0, 1};
constexpr size_t kStartCodeBytes = sizeof kStartCode;

// Only text is lowered, so end has to be given in lower case: "A.MP4" matches ".mp4", but "a.mp4"
// would not match ".MP4".
bool EndsWith(const std::string& text, const std::string& end) {
  if (text.size() < end.size()) {
    return false;
  }
  return std::equal(end.begin(), end.end(), text.end() - static_cast<std::ptrdiff_t>(end.size()),
                    [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); });
}

// The NAL units of an access unit as the cutter writes it: each behind a 4-byte start code, none
// holding one itself. Calls visit(begin, length) for each.
template <typename Visit>
void ForEachNalUnit(const std::vector<uint8_t>& unit, Visit visit) {
  size_t at = 0;
  while (at + kStartCodeBytes <= unit.size()) {
    const size_t begin = at + kStartCodeBytes;
    size_t next = begin;
    // For 00 00 00 01 67 AA 00 00 00 01 68 the scan stops at 6 and visits (4, 2), then runs out of
    // bytes and visits (10, 1). The last unit ends at the end of the buffer.
    while (next + kStartCodeBytes <= unit.size() && std::memcmp(unit.data() + next, kStartCode, kStartCodeBytes) != 0) {
      ++next;
    }
    const size_t end = next + kStartCodeBytes <= unit.size() ? next : unit.size();
    visit(begin, end - begin);
    at = end;
  }
}

void AppendNalUnit(std::vector<uint8_t>& out, const std::vector<uint8_t>& nal) {
  out.insert(out.end(), kStartCode, kStartCode + kStartCodeBytes);
  out.insert(out.end(), nal.begin(), nal.end());
}

void PutBig16(std::vector<uint8_t>& out, size_t value) {
  out.push_back(static_cast<uint8_t>(value >> 8));
  out.push_back(static_cast<uint8_t>(value));
}

// The avcC record of an MP4 sample description (ISO/IEC 14496-15): profile, compatibility and level
// from the SPS, 4-byte NAL unit lengths, the one SPS and the one PPS; for the High profiles the
// chroma format and bit depths of the pixel format too.
std::vector<uint8_t> AvcConfiguration(const std::vector<uint8_t>& sps, const std::vector<uint8_t>& pps,
                                      int pixelFormat) {
  // Reads sps[1] to sps[3], so the SPS needs at least 4 bytes, which OnAccessUnit checks before a
  // file is started. The low bits of the last two bytes are the length size minus one (3 for
  // 4-byte lengths) and the number of SPSs (1).
  std::vector<uint8_t> record = {1, sps[1], sps[2], sps[3], 0xFC | 3, 0xE0 | 1};
  PutBig16(record, sps.size());
  record.insert(record.end(), sps.begin(), sps.end());
  record.push_back(1);
  PutBig16(record, pps.size());
  record.insert(record.end(), pps.begin(), pps.end());
  const int profile = sps[1];
  if (profile == 100 || profile == 110 || profile == 122 || profile == 144) {
    // Stays at 4:2:0 with 8 bits when libavutil does not know the pixel format.
    int chromaFormat = 1;
    int bitDepth = 8;
    if (const AVPixFmtDescriptor* format = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(pixelFormat))) {
      // The log2 values are the chroma subsampling shifts: 1 and 1 is 4:2:0 (1), 1 and 0 is 4:2:2
      // (2), no horizontal shift is 4:4:4 (3), and a single component is monochrome (0). A 10-bit
      // 4:2:0 format thus yields the bytes 0xFD, 0xFA, 0xFA.
      chromaFormat = format->nb_components == 1   ? 0
                     : format->log2_chroma_w == 1 ? (format->log2_chroma_h == 1 ? 1 : 2)
                                                  : 3;
      bitDepth = format->comp[0].depth;
    }
    record.push_back(static_cast<uint8_t>(0xFC | chromaFormat));
    record.push_back(static_cast<uint8_t>(0xF8 | (bitDepth - 8)));
    record.push_back(static_cast<uint8_t>(0xF8 | (bitDepth - 8)));
    record.push_back(0);  // no SPS extensions
  }
  return record;
}

// libavformat writes the MP4 file through the pending file.
int WriteToFile(void* opaque, uint8_t* bytes, int length) {
  auto* file = static_cast<PendingFile*>(opaque);
  if (!file->Write(bytes, static_cast<size_t>(length))) {
    // Write also returns false on a file that is not open, with no errno stored; EIO stands in
    // then, since AVERROR(0) would read as success.
    return AVERROR(file->Error() != 0 ? file->Error() : EIO);
  }
  return length;
}

int64_t SeekInFile(void* opaque, int64_t offset, int whence) {
  auto* file = static_cast<PendingFile*>(opaque);
  // With AVSEEK_SIZE libavformat asks for the file's size and the position must not move.
  if ((whence & AVSEEK_SIZE) != 0) {
    return file->Size();
  }
  // AVSEEK_FORCE is a flag of libavformat that lseek does not know, so it is masked out.
  const int64_t at = file->Seek(offset, whence & ~AVSEEK_FORCE);
  return at >= 0 ? at : AVERROR(file->Error() != 0 ? file->Error() : EIO);
}

std::string AvErrorText(int averror) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(averror, text, sizeof text);
  return text;
}

}  // namespace

void StreamRecorder::ParserDeleter::operator()(AVCodecParserContext* p) const {
  av_parser_close(p);
}

void StreamRecorder::ContextDeleter::operator()(AVCodecContext* c) const {
  avcodec_free_context(&c);
}

void StreamRecorder::MuxerDeleter::operator()(AVFormatContext* f) const {
  // avformat_free_context does not free an I/O context supplied by the caller. The buffer is taken
  // from pb because libavformat may have replaced the one allocated in StartMp4.
  if (f->pb != nullptr) {
    av_freep(&f->pb->buffer);
    avio_context_free(&f->pb);
  }
  avformat_free_context(f);
}

void StreamRecorder::PacketDeleter::operator()(AVPacket* p) const {
  av_packet_free(&p);
}

bool StreamRecorder::FormatOfPath(const std::string& path, Format* format) {
  if (EndsWith(path, ".mp4")) {
    *format = Format::kMp4;
    return true;
  }
  if (EndsWith(path, ".264") || EndsWith(path, ".h264")) {
    *format = Format::kElementaryStream;
    return true;
  }
  return false;
}

// Both sinks capture this, so they are valid only while the recorder stays at its address.
StreamRecorder::StreamRecorder()
    : m_nalSink([this](const uint8_t* bytes, size_t length) { OnNalUnit(bytes, length); }),
      m_unitSink([this](const AccessUnitCutter::Unit& unit) { OnAccessUnit(unit); }) {}

StreamRecorder::~StreamRecorder() = default;

bool StreamRecorder::Open(const std::string& path, std::string* error) {
  // The name is judged before Create, so a refused one leaves no file behind.
  if (!FormatOfPath(path, &m_format)) {
    *error = "cannot record to " + path + ": the name must end in .mp4 or .264";
    return false;
  }
  if (!m_file.Create(path, error)) {
    return false;
  }
  m_parser.reset(av_parser_init(AV_CODEC_ID_H264));
  m_parserContext.reset(avcodec_alloc_context3(nullptr));
  m_packet.reset(av_packet_alloc());
  if (!m_parser || !m_parserContext || !m_packet) {
    m_file.Discard();
    *error = "cannot record to " + path + ": no H.264 parser in libavcodec";
    return false;
  }
  // Every unit handed to the parser is one whole access unit.
  m_parser->flags |= PARSER_FLAG_COMPLETE_FRAMES;
  return true;
}

// The first positive rate wins and later ones are ignored. It has to come before the first picture
// is written, because StartFile fixes the rate of the file.
void StreamRecorder::SetDeclaredFrameRate(int fps) {
  if (m_declaredFps == 0 && fps > 0) {
    m_declaredFps = fps;
  }
}

void StreamRecorder::StartStream() {
  if (!m_file.IsOpen()) {
    return;
  }
  // The assembler goes first: what it hands to m_nalSink enters the cutter, whose own flush then
  // completes the last picture of the old stream. The file stays open, so the next stream
  // continues in it.
  m_nalUnits.Flush(m_nalSink);
  m_cutter.Flush(m_unitSink);
}

bool StreamRecorder::PushChunk(const uint8_t* bytes, int32_t length) {
  if (!m_failed && m_file.IsOpen()) {
    m_nalUnits.PushChunk(bytes, length, m_nalSink);
  }
  // False means that the recording has failed. A chunk pushed while no file is open and nothing
  // has failed is dropped, and the result is still true.
  return !m_failed;
}

void StreamRecorder::OnNalUnit(const uint8_t* bytes, size_t length) {
  // The assembler hands on every unit behind a 3-byte start code.
  constexpr size_t kAssemblerStartCode = 3;
  // A unit that is nothing but its start code has no header byte for the cutter to look at and is
  // dropped.
  if (length > kAssemblerStartCode) {
    m_cutter.PushNalUnit(bytes + kAssemblerStartCode, length - kAssemblerStartCode, m_unitSink);
  }
}

void StreamRecorder::OnAccessUnit(const AccessUnitCutter::Unit& unit) {
  if (m_failed || m_sizeChanged || !unit.hasPicture) {
    return;
  }
  std::vector<uint8_t> bytes;
  if (!m_started) {
    // Decoding can begin only at an IDR picture with known parameter sets. The 4 bytes are what
    // AvcConfiguration and StartMp4 read of the SPS.
    if (!unit.idr || m_cutter.LastSps().size() < 4 || m_cutter.LastPps().empty()) {
      ++m_skipped;
      return;
    }
    // The first picture carries the parameter sets, so the file plays from its first byte.
    if (!unit.hasSps || !unit.hasPps) {
      // Both sets are added even if just one is missing, in the order SPS, PPS and ahead of the
      // picture that refers to them.
      AppendNalUnit(bytes, m_cutter.LastSps());
      AppendNalUnit(bytes, m_cutter.LastPps());
    }
  }
  bytes.insert(bytes.end(), unit.bytes, unit.bytes + unit.length);

  Picture picture;
  // Before the start a picture of unknown size is skipped, as the file could not be described.
  // After it, the picture is taken to have the file's size, so that one unreadable header does not
  // end the recording or leave a gap.
  if (!Parse(bytes, &picture) || picture.width <= 0 || picture.height <= 0) {
    if (!m_started) {
      ++m_skipped;
      return;
    }
    picture.width = m_width;
    picture.height = m_height;
  }
  if (!m_started) {
    // StartFile has already called Fail when it returns false, so m_started stays false and later
    // units are turned away at the top.
    if (!StartFile(picture)) {
      return;
    }
    m_started = true;
  } else if ((picture.width != m_width || picture.height != m_height) && m_format == Format::kMp4) {
    // From here on units are ignored, but the file is still open: Finish writes what was collected
    // before the change. An elementary stream goes on instead, as it has no header that fixes one
    // size.
    m_sizeChanged = true;
    return;
  }
  ++m_pictures;
  if (m_format == Format::kElementaryStream) {
    if (!m_file.Write(bytes.data(), bytes.size())) {
      Fail("cannot write " + m_file.Path(), 0);
    }
    return;
  }
  AddToMp4(bytes, picture, unit.idr);
}

bool StreamRecorder::Parse(const std::vector<uint8_t>& unit, Picture* picture) {
  // libavcodec may read past the end of its input, so the unit is copied and followed by zeroed
  // padding. The length passed to the parser leaves the padding out.
  m_padded.assign(unit.begin(), unit.end());
  m_padded.resize(unit.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
  uint8_t* out = nullptr;
  int outLength = 0;
  av_parser_parse2(m_parser.get(), m_parserContext.get(), &out, &outLength, m_padded.data(),
                   static_cast<int>(unit.size()), AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
  if (outLength <= 0) {
    return false;
  }
  picture->width = m_parser->width;
  picture->height = m_parser->height;
  picture->pictureOrderCount = m_parser->output_picture_number;
  picture->pixelFormat = m_parser->format;
  return true;
}

bool StreamRecorder::StartFile(const Picture& picture) {
  m_width = picture.width;
  m_height = picture.height;
  // The declared rate goes before the SPS's timing, and 25 is used when neither is there. The
  // choice is made once per file, since the time base and the times of the packets rest on it.
  if (m_declaredFps > 0) {
    m_frameRateNum = m_declaredFps;
    m_frameRateDen = 1;
  } else if (m_parserContext->framerate.num > 0 && m_parserContext->framerate.den > 0) {
    // The SPS's timing information counts fields: a frame is two ticks.
    AVRational rate{};
    // 60000/1001 becomes 60000/2002 and is reduced to 30000/1001. The doubling is done in 64 bits
    // so that a large denominator cannot overflow an int.
    av_reduce(&rate.num, &rate.den, m_parserContext->framerate.num, int64_t{m_parserContext->framerate.den} * 2,
              1 << 30);
    m_frameRateNum = rate.num;
    m_frameRateDen = rate.den;
  } else {
    m_frameRateNum = kDefaultFrameRate;
    m_frameRateDen = 1;
  }
  return m_format == Format::kElementaryStream || StartMp4(picture);
}

bool StreamRecorder::StartMp4(const Picture& picture) {
  AVFormatContext* muxer = nullptr;
  int result = avformat_alloc_output_context2(&muxer, nullptr, "mp4", nullptr);
  if (result < 0 || muxer == nullptr) {
    Fail("cannot record to " + m_file.Path() + ": no MP4 muxer in libavformat", 0);
    return false;
  }
  // Owned from here on, so the failures below free the muxer through Fail.
  m_muxer.reset(muxer);
  auto* buffer = static_cast<uint8_t*>(av_malloc(kIoBufferBytes));
  if (buffer != nullptr) {
    // The context keeps the address of m_file, so the file object must outlive the muxer and stay
    // where it is.
    muxer->pb = avio_alloc_context(buffer, kIoBufferBytes, 1, &m_file, nullptr, WriteToFile, SeekInFile);
  }
  if (muxer->pb == nullptr) {
    // Without a context the muxer's deleter does not know the buffer, so it is freed here; av_free
    // accepts null.
    av_free(buffer);
    Fail("cannot record to " + m_file.Path() + ": out of memory", 0);
    return false;
  }
  // Tells libavformat that pb is the caller's, to be neither opened nor closed by it.
  muxer->flags |= AVFMT_FLAG_CUSTOM_IO;
  m_stream = avformat_new_stream(muxer, nullptr);
  if (m_stream == nullptr) {
    Fail("cannot record to " + m_file.Path() + ": out of memory", 0);
    return false;
  }
  const std::vector<uint8_t> configuration =
      AvcConfiguration(m_cutter.LastSps(), m_cutter.LastPps(), picture.pixelFormat);
  AVCodecParameters* parameters = m_stream->codecpar;
  parameters->codec_type = AVMEDIA_TYPE_VIDEO;
  parameters->codec_id = AV_CODEC_ID_H264;
  parameters->width = m_width;
  parameters->height = m_height;
  parameters->format = picture.pixelFormat;
  parameters->profile = m_cutter.LastSps()[1];
  parameters->level = m_cutter.LastSps()[3];
  // libavformat frees the extradata with the stream, so it has to come from libavutil's allocator,
  // and it needs the zeroed padding too.
  parameters->extradata = static_cast<uint8_t*>(av_mallocz(configuration.size() + AV_INPUT_BUFFER_PADDING_SIZE));
  if (parameters->extradata == nullptr) {
    Fail("cannot record to " + m_file.Path() + ": out of memory", 0);
    return false;
  }
  std::memcpy(parameters->extradata, configuration.data(), configuration.size());
  parameters->extradata_size = static_cast<int>(configuration.size());
  // One tick is one frame, 1/25 at 25 frames a second. This is a proposal: avformat_write_header
  // may set another time base, so WriteReadyPackets converts into the one the stream then has.
  m_stream->time_base = AVRational{m_frameRateDen, m_frameRateNum};
  m_stream->avg_frame_rate = AVRational{m_frameRateNum, m_frameRateDen};
  m_stream->r_frame_rate = m_stream->avg_frame_rate;
  result = avformat_write_header(muxer, nullptr);
  if (result < 0) {
    Fail("cannot write " + m_file.Path(), result);
    return false;
  }
  return true;
}

void StreamRecorder::AddToMp4(const std::vector<uint8_t>& unit, const Picture& picture, bool idr) {
  // An MP4 sample holds the NAL units with 4-byte lengths in place of the start codes.
  std::vector<uint8_t> sample;
  sample.reserve(unit.size());
  ForEachNalUnit(unit, [&](size_t begin, size_t length) {
    const auto n = static_cast<uint32_t>(length);
    // Big-endian: a unit of 258 bytes gets 00 00 01 02.
    const uint8_t size[4] = {static_cast<uint8_t>(n >> 24), static_cast<uint8_t>(n >> 16), static_cast<uint8_t>(n >> 8),
                             static_cast<uint8_t>(n)};
    sample.insert(sample.end(), size, size + 4);
    sample.insert(sample.end(), unit.begin() + static_cast<std::ptrdiff_t>(begin),
                  unit.begin() + static_cast<std::ptrdiff_t>(begin + length));
  });
  // m_waiting and m_order grow together, one entry a picture in decoding order, and
  // WriteReadyPackets takes from both fronts together. An entry in just one of them would give the
  // following samples the times of other pictures.
  m_waiting.emplace_back(std::move(sample), idr);
  m_order.Add(picture.pictureOrderCount, idr);
  WriteReadyPackets();
}

void StreamRecorder::WriteReadyPackets() {
  // The delay is fixed before the first packet and kept, because the decoding times have to keep
  // rising. With a delay of 1 they run -1, 0, 1, ..., and a picture decoded third but shown second
  // (indexes 2 and 1) gets 1 for both times.
  if (!m_delayFixed) {
    if (!m_order.DelayKnown()) {
      return;
    }
    m_delay = m_order.Delay();
    m_delayFixed = true;
  }
  const AVRational frames{m_frameRateDen, m_frameRateNum};
  while (!m_failed && m_order.FrontPlaced()) {
    const DisplayOrder::Placed placed = m_order.TakeFront();
    std::pair<std::vector<uint8_t>, bool> sample = std::move(m_waiting.front());
    m_waiting.pop_front();
    const int64_t dts = placed.decodeIndex - m_delay;
    // A stream that reorders deeper later than at its start cannot be presented before it is
    // decoded: such a picture is presented when it is decoded.
    const int64_t pts = std::max(placed.displayIndex, dts);
    AVPacket* packet = m_packet.get();
    // The packet borrows the sample's bytes, which live until the end of this turn of the loop;
    // m_packet itself is reused for the next sample.
    packet->data = sample.first.data();
    packet->size = static_cast<int>(sample.first.size());
    packet->stream_index = 0;
    packet->pts = av_rescale_q(pts, frames, m_stream->time_base);
    packet->dts = av_rescale_q(dts, frames, m_stream->time_base);
    packet->duration = av_rescale_q(1, frames, m_stream->time_base);
    packet->flags = sample.second ? AV_PKT_FLAG_KEY : 0;
    const int result = av_write_frame(m_muxer.get(), packet);
    av_packet_unref(packet);
    if (result < 0) {
      // Fail frees the muxer and empties m_waiting, so the loop tests m_failed before it touches
      // either again.
      Fail("cannot write " + m_file.Path(), result);
    }
  }
}

// Keeps the first failure. The file's errno goes before the libavformat code, as it names the
// cause, such as a full disk, more exactly.
void StreamRecorder::Fail(const std::string& what, int averror) {
  if (m_failed) {
    return;
  }
  m_failed = true;
  if (m_file.Error() != 0) {
    m_error = what + ": " + std::strerror(m_file.Error());
  } else if (averror < 0) {
    m_error = what + ": " + AvErrorText(averror);
  } else {
    m_error = what;
  }
  // m_stream belongs to the muxer and must not be used after this. The muxer goes before the file
  // that its I/O context points to.
  m_muxer.reset();
  m_waiting.clear();
  m_file.Discard();
}

bool StreamRecorder::Finish(std::string* error) {
  // After Fail the file is closed, so a failed recording ends here with its stored message.
  if (m_finished || !m_file.IsOpen()) {
    *error = m_failed ? m_error : "the recording " + m_file.Path() + " was finished already";
    return false;
  }
  m_finished = true;
  if (!m_failed) {
    // Flushing can deliver the last picture, which may even be the one that starts the file or the
    // one whose write fails. This is why m_failed and m_started are looked at after it.
    m_nalUnits.Flush(m_nalSink);
    m_cutter.Flush(m_unitSink);
  }
  if (!m_failed && m_format == Format::kMp4 && m_started) {
    // Pictures still waiting for their place in the display order have to be written before the
    // trailer, which holds the index of the samples.
    m_order.Finish();
    WriteReadyPackets();
    if (!m_failed) {
      const int result = av_write_trailer(m_muxer.get());
      // The I/O context keeps a write error of its own, so a failure that the trailer's result
      // does not show still prevents the file from being named.
      if (result < 0 || m_muxer->pb->error < 0) {
        Fail("cannot write " + m_file.Path(), result < 0 ? result : m_muxer->pb->error);
      }
    }
    m_muxer.reset();
  }
  // Reached when no picture was accepted. An elementary stream comes here too, so an empty file is
  // not given its name.
  if (!m_failed && m_pictures == 0) {
    m_file.Discard();
    m_failed = true;
    m_error = "nothing recorded to " + m_file.Path() + ": no IDR picture came";
  }
  if (m_failed) {
    *error = m_error;
    return false;
  }
  if (!m_file.Commit(error)) {
    m_failed = true;
    m_error = *error;
    return false;
  }
  return true;
}

// Empty while no rate has been chosen, then "25" for a whole rate or "30000/1001" for a fraction.
std::string StreamRecorder::FrameRateText() const {
  if (m_frameRateNum <= 0) {
    return std::string();
  }
  return m_frameRateDen == 1 ? std::to_string(m_frameRateNum)
                             : std::to_string(m_frameRateNum) + "/" + std::to_string(m_frameRateDen);
}
