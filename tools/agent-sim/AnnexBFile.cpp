/*
 * Turns an Annex B byte stream into a list of access units held in memory. Cut finds the start
 * codes, strips them and pushes the bare NAL units through an AccessUnitCutter, whose sink builds
 * the list and notes the first IDR. Load reads a whole file, runs Cut on it and then decodes from
 * that IDR on until libavcodec yields one frame, which gives the picture size.
 */
#include "tools/agent-sim/AnnexBFile.h"

#include <cstdio>
#include <memory>

#include "playback/AccessUnitCutter.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

namespace agentsim {

namespace {

constexpr uint8_t kStartCode[4] = {0, 0, 0, 1};
// Files larger than this are refused: the whole file is held in memory.
constexpr long kMaxFileBytes = 512L * 1024 * 1024;

void AppendNalUnit(std::vector<uint8_t>& bytes, const std::vector<uint8_t>& nal) {
  bytes.insert(bytes.end(), kStartCode, kStartCode + 4);
  bytes.insert(bytes.end(), nal.begin(), nal.end());
}

struct ContextDeleter {
  // The free function wants the address of a pointer and sets it to null; here that is only the
  // local parameter.
  void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameDeleter {
  void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketDeleter {
  void operator()(AVPacket* p) const { av_packet_free(&p); }
};

}  // namespace

void AnnexBFile::Cut(const uint8_t* bytes, size_t n) {
  m_units.clear();
  m_firstIdr = 0;

  // Start positions of the NAL payloads (just after each 00 00 01).
  std::vector<size_t> starts;
  // Written as i + 2 < n because n - 2 would wrap around for an n of 0 or 1.
  for (size_t i = 0; i + 2 < n; ++i) {
    if (bytes[i] == 0 && bytes[i + 1] == 0 && bytes[i + 2] == 1) {
      starts.push_back(i + 3);
      // With the loop's own increment this moves three bytes on, past the start code just found.
      i += 2;
    }
  }

  AccessUnitCutter cutter;
  bool foundIdr = false;
  const AccessUnitCutter::UnitSink keep = [&](const AccessUnitCutter::Unit& unit) {
    auto done = std::make_shared<AccessUnit>();
    // The parameter sets of this unit are the latest of the file; an IDR unit that carries its own
    // does not need the older ones in front.
    if (unit.idr && (!unit.hasSps || !unit.hasPps) && !cutter.LastSps().empty() && !cutter.LastPps().empty()) {
      AppendNalUnit(done->bytes, cutter.LastSps());
      AppendNalUnit(done->bytes, cutter.LastPps());
    }
    done->bytes.insert(done->bytes.end(), unit.bytes, unit.bytes + unit.length);
    done->idr = unit.idr;
    // The unit's place in the file, so it repeats with each round of the loop; the channel counts
    // its frames separately.
    done->counter = static_cast<int64_t>(m_units.size());
    // The size is read before the push_back, so it is the index this unit is about to get.
    if (done->idr && !foundIdr) {
      foundIdr = true;
      m_firstIdr = m_units.size();
    }
    m_units.push_back(std::move(done));
  };

  for (size_t k = 0; k < starts.size(); ++k) {
    const size_t begin = starts[k];
    // Taking 3 from the next payload's position gives the first byte of its 00 00 01. For a
    // payload 65 AA followed by 00 00 00 01, end is first 3 bytes past begin, and the loop below
    // drops the extra zero to leave 2.
    size_t end = k + 1 < starts.size() ? starts[k + 1] - 3 : n;
    // Zeros before the next start code belong to it (or are trailing padding).
    while (end > begin && bytes[end - 1] == 0) {
      --end;
    }
    // Two start codes with nothing but zeros between them give no NAL unit.
    if (end > begin) {
      cutter.PushNalUnit(bytes + begin, end - begin, keep);
    }
  }
  // No later NAL unit closes the last access unit, so it is handed out here.
  cutter.Flush(keep);
}

bool AnnexBFile::Load(const std::string& path, std::string* error) {
  std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
  if (!file) {
    *error = "cannot open " + path;
    return false;
  }
  std::vector<uint8_t> bytes;
  uint8_t block[65536];
  size_t got = 0;
  while ((got = std::fread(block, 1, sizeof block, file.get())) > 0) {
    bytes.insert(bytes.end(), block, block + got);
    // Checked after each block, so at most one block beyond the limit is ever held.
    if (bytes.size() > static_cast<size_t>(kMaxFileBytes)) {
      *error = path + " is larger than 512 MiB";
      return false;
    }
  }
  Cut(bytes.data(), bytes.size());
  bool anyIdr = false;
  for (const AccessUnitPtr& u : m_units) {
    anyIdr = anyIdr || u->idr;
  }
  // m_firstIdr cannot answer this: 0 is both its initial value and a valid index.
  if (!anyIdr) {
    *error = path + " holds no IDR picture (is it an Annex B H.264 stream?)";
    return false;
  }

  // The picture size, from decoding the first IDR unit and what follows it.
  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
  std::unique_ptr<AVCodecContext, ContextDeleter> context(avcodec_alloc_context3(codec));
  std::unique_ptr<AVFrame, FrameDeleter> frame(av_frame_alloc());
  std::unique_ptr<AVPacket, PacketDeleter> packet(av_packet_alloc());
  // The order matters: avcodec_open2 is reached only when the codec and the context exist.
  if (codec == nullptr || !context || !frame || !packet || avcodec_open2(context.get(), codec, nullptr) < 0) {
    *error = "cannot open the H.264 decoder";
    return false;
  }
  // A decoder may hold pictures back before it puts out the first one, so several units are tried.
  constexpr size_t kProbeUnits = 16;
  for (size_t i = m_firstIdr; i < m_units.size() && i < m_firstIdr + kProbeUnits; ++i) {
    std::vector<uint8_t> copy(m_units[i]->bytes);
    // libavcodec may read past the end of the data and wants zeroed padding there; packet->size
    // leaves the padding out.
    copy.resize(copy.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
    packet->data = copy.data();
    packet->size = static_cast<int>(m_units[i]->bytes.size());
    const int sent = avcodec_send_packet(context.get(), packet.get());
    // The packet must not keep pointing into copy, which is gone at the end of this round.
    packet->data = nullptr;
    packet->size = 0;
    // EAGAIN means that a frame has to be fetched first, so it goes on to the receive call; after
    // another error the next unit is tried.
    if (sent < 0 && sent != AVERROR(EAGAIN)) {
      continue;
    }
    if (avcodec_receive_frame(context.get(), frame.get()) == 0) {
      m_width = frame->width;
      m_height = frame->height;
      break;
    }
  }
  if (m_width == 0) {
    // A null packet starts draining: the decoder gives out frames it still held back.
    avcodec_send_packet(context.get(), nullptr);
    if (avcodec_receive_frame(context.get(), frame.get()) == 0) {
      m_width = frame->width;
      m_height = frame->height;
    }
  }
  if (m_width <= 0 || m_height <= 0) {
    *error = path + " does not decode";
    return false;
  }
  return true;
}

}  // namespace agentsim
