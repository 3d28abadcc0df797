// The places in display order of the pictures of an H.264 stream, which arrive in decoding order,
// from their picture order counts (POC): within a period of counts (from an IDR picture to the
// next) the pictures are shown in the order of their counts. A picture's place is known once
// kMaxReorder pictures of its period with a higher count have come after it, or its period ended
// (a later IDR, or Finish), as no stream reorders further than its 16 reference frames.
//
// From the places a recording's timestamps follow: a picture's presentation time is its display
// index, its decoding time its decoding index less Delay(), the deepest reordering of the stream's
// first pictures, so that no picture is presented before it is decoded. A stream without
// B-pictures has a delay of 0: presentation and decoding times are equal.
//
// Not thread-safe.
#pragma once

#include <cstdint>
#include <deque>

class DisplayOrder {
 public:
  static constexpr int kMaxReorder = 16;

  struct Placed {
    int64_t decodeIndex = 0;   // 0, 1, 2, ... in the order of Add
    int64_t displayIndex = 0;  // 0, 1, 2, ... in display order
  };

  // The next picture in decoding order with its picture order count; newPeriod for an IDR picture
  // (its count starts a new period).
  void Add(int32_t pictureOrderCount, bool newPeriod);
  // No more pictures come: every picture gets its place.
  void Finish();

  // True when the oldest picture not yet taken has its place.
  bool FrontPlaced() const { return !m_entries.empty() && m_entries.front().displayIndex >= 0; }
  // Takes that picture's place. Only when FrontPlaced().
  Placed TakeFront();
  bool Empty() const { return m_entries.empty(); }

  // True once the delay is final: kMaxReorder + 1 pictures have their places, or Finish came.
  bool DelayKnown() const { return m_finished || m_placed > kMaxReorder; }
  // The largest decodeIndex - displayIndex among the pictures placed so far (0 or more).
  int64_t Delay() const { return m_delay; }

 private:
  struct Entry {
    int64_t decodeIndex = 0;
    int32_t pictureOrderCount = 0;
    int64_t displayIndex = -1;
  };

  void PlaceSmallest();

  std::deque<Entry> m_entries;  // not yet taken, in decoding order
  int64_t m_nextDecode = 0;
  int64_t m_nextDisplay = 0;
  int m_unplaced = 0;  // all in the current period
  int64_t m_placed = 0;
  int64_t m_delay = 0;
  bool m_finished = false;
};
