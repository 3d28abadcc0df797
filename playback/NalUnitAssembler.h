// Turns the chunks of an H.264 elementary stream (Annex B, as the server cut it) into whole NAL
// units, so that the decoder can be fed one complete NAL unit per packet whatever the chunking:
// a frame split over several chunks, several frames in one chunk, or one frame per chunk.
//
// A NAL unit followed by a start code is complete and goes out at once. The open question is the
// last NAL unit of a chunk: it is complete exactly when the next chunk begins with a start code,
// which is known one chunk late. The assembler learns the server's chunking from the stream itself:
//
//  - A chunk that does not begin with a start code proves that the previous chunk was cut inside a
//    NAL unit; the previous chunk's length is then a cut length. The element limit
//    (wire::kMaxElementValueBytes) always is one. A chunk that does begin with one proves that the previous chunk ended
//    on a boundary.
//  - The last NAL unit of a chunk is held back until the next chunk when the chunk's length is a
//    known cut length, or while the server has not yet shown kTrustedBoundaries boundaries in a row
//    that ended on a NAL unit without being cut lengths (the first chunks of a connection, and
//    again after a cut at a length that was not known). Otherwise it goes out at once.
//
// Before the chunking is trusted, an owner that can tell a whole NAL unit by its content (the
// decoder, which can decode it apart: SetWholeUnitTest) is asked about the last unit of a chunk
// that is not of a cut length; a unit it finds whole goes out at once, as under trust (and should
// the next chunk go on with it after all, that counts as a misprediction, as under trust).
//
// The chunking is the server's, not the stream's: a new stream on the same connection (a channel
// switch, a restart at an IDR picture) keeps what was learned, so that its first picture goes out
// as soon as its last chunk came, not one chunk later. A new connection starts the trust over.
//
// So whole-frame chunks stop waiting after the first two, frames cut at a fixed size wait only in
// their cut pieces (which must wait anyway), and frames cut at ever new lengths are all held: each
// of those streams decodes exactly. The one loss: a trusted stream that is suddenly cut at a length
// never seen before has that NAL unit go out short (counted in Mispredictions); the rest of it is
// dropped up to the next start code, the length is learned and trust starts over.
//
// A reader with no use for the low delay (a recording) asks for Holding::kAlways instead: the last
// NAL unit of every chunk is held until the next chunk shows whether it goes on, so no unit ever
// goes out short, for one chunk of delay.
//
// Bytes before the first start code of a stream belong to no NAL unit that can be decoded and are
// dropped. A NAL unit that grows past the size limit without an end is dropped too.
//
// Not thread-safe: one decoding thread owns it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <unordered_set>
#include <utility>
#include <vector>

class NalUnitAssembler {
 public:
  // Receives one complete NAL unit: its 3-byte start code 00 00 01, then its bytes, with trailing
  // zero bytes (the first byte of a following 4-byte start code) removed. The bytes are valid only
  // during the call.
  using NalUnitSink = std::function<void(const uint8_t* bytes, size_t length)>;

  static constexpr int kTrustedBoundaries = 2;
  static constexpr size_t kMaxCutLengths = 256;
  static constexpr size_t kDefaultMaxNalUnitBytes = 16 * 1024 * 1024;

  // When the last NAL unit of a chunk is held back: as the learned chunking says (kLearned), or
  // always until the next chunk (kAlways).
  enum class Holding { kLearned, kAlways };

  explicit NalUnitAssembler(size_t maxNalUnitBytes = kDefaultMaxNalUnitBytes, Holding holding = Holding::kLearned);

  // Tells whether the NAL unit (as a NalUnitSink gets it) is whole; see above. Only with
  // Holding::kLearned; null: none (every such unit waits for the chunking to be trusted).
  using WholeUnitTest = std::function<bool(const uint8_t* bytes, size_t length)>;
  void SetWholeUnitTest(WholeUnitTest test) { m_wholeUnitTest = std::move(test); }

  // Takes the next chunk of the stream; hands on every NAL unit that it completes, and the last one
  // of the chunk too unless that one must be held (see above). A chunk of 0 bytes changes nothing.
  // begin > 0 (right after StartStream only): the stream starts at that byte of the chunk (a viewer
  // that skipped to a picture inside it); the bytes before it are passed over, and the chunk's
  // whole length is still what the server cut.
  void PushChunk(const uint8_t* bytes, int32_t length, const NalUnitSink& sink, int32_t begin = 0);
  // The stream ends: hands on the NAL unit held back, if any, unless the last chunk had a cut
  // length: then the rest of that unit never came, and it is dropped (a decoder given the start of
  // a picture would hold it back unfinished). The next chunk starts a new stream.
  void Flush(const NalUnitSink& sink);
  // A new stream begins: drops the bytes held. The cut lengths and the trust learned stay (they
  // belong to the server, not to the stream).
  void StartStream();
  // A new connection begins (perhaps to another server): StartStream, and the trust starts over;
  // the cut lengths stay. Forget drops those too.
  void StartConnection();
  void Forget();

  // Observers for tests, benchmarks and the probe.
  bool IsHolding() const { return m_state == State::kHolding; }
  size_t HeldBytes() const { return m_state == State::kHolding ? m_work.size() : 0; }
  bool IsCutLength(int32_t length) const { return m_cutLengths.count(length) != 0; }
  uint64_t Mispredictions() const { return m_mispredictions; }
  uint64_t HeldChunks() const { return m_heldChunks; }

 private:
  // What m_work holds between chunks:
  //   kDiscarding: up to 2 bytes already passed over, kept to find a start code cut in two;
  //   kHolding:    the open NAL unit from its start code on, not handed on yet;
  //   kFed:        up to 2 last bytes of a NAL unit already handed on whole.
  enum class State { kDiscarding, kHolding, kFed };

  void LearnBoundary(bool nextBeginsWithStartCode);
  void AddCutLength(int32_t length);
  bool MustHold(int32_t chunkLength, size_t unitBegin);
  void Emit(size_t begin, size_t end, const NalUnitSink& sink);
  void KeepFrom(size_t begin);
  void KeepLookbehind();

  const size_t m_maxNalUnitBytes;
  const Holding m_holding;
  WholeUnitTest m_wholeUnitTest;
  std::vector<uint8_t> m_work;
  State m_state = State::kDiscarding;
  // Of the current stream.
  uint64_t m_chunksInStream = 0;
  int32_t m_lastChunkLength = 0;
  // Of the connection.
  int m_trustedStreak = 0;
  // Of the server, oldest first in m_cutOrder.
  std::unordered_set<int32_t> m_cutLengths;
  std::deque<int32_t> m_cutOrder;
  uint64_t m_mispredictions = 0;
  uint64_t m_heldChunks = 0;
};
