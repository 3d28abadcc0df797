// Finds, in the chunks of an H.264 elementary stream (Annex B) as they arrive, where each access
// unit begins and which access units hold an IDR picture, without copying or keeping the bytes.
// The frame queue uses it to count the pictures that wait and to find the IDR access unit that a
// viewer which fell behind can skip to.
//
// The access units are those of AccessUnitCutter: a unit begins at an access unit delimiter, an
// SPS, a PPS, an SEI or a NAL unit of types 14 to 18 that follows a picture, and at a slice that
// begins a new picture (first_mb_in_slice 0) when the unit already holds one. A unit begins at the
// first byte of its first NAL unit's 3-byte start code 00 00 01, which may lie in an earlier chunk
// than the NAL unit's header; a decoder given the stream from there on starts cleanly.
//
// What is told, per chunk, in stream order:
//   kUnitStart  a unit begins at `at` (told once its first NAL unit's header, and for a slice the
//               first byte after it, has arrived)
//   kIdrUnit    the unit that began at `at` holds an IDR picture (told with its first IDR slice)
//
// Not thread-safe: the frame queue calls it under its lock.
#pragma once

#include <cstdint>
#include <vector>

class AccessUnitScanner {
 public:
  // A byte of the stream: the chunk's sequence number (counted by the caller, one per chunk) and
  // the byte's offset in it.
  struct Position {
    uint64_t chunk = 0;
    int32_t offset = 0;
    bool operator==(const Position& other) const { return chunk == other.chunk && offset == other.offset; }
    bool operator!=(const Position& other) const { return !(*this == other); }
  };
  struct Event {
    enum class Kind { kUnitStart, kIdrUnit };
    Kind kind = Kind::kUnitStart;
    Position at;
  };

  // Scans the next chunk of the stream, whose sequence number is one more than the last one's, and
  // appends what it found to *events (which it does not clear).
  void Scan(uint64_t chunk, const uint8_t* bytes, int32_t length, std::vector<Event>* events);
  // A new stream begins: nothing of the old one is carried over.
  void Reset();

 private:
  // What the scan still needs of the NAL unit whose start code it found last.
  enum class Need { kNothing, kHeader, kSliceByte };

  void OnNalUnit(int type, bool firstSliceOfPicture, std::vector<Event>* events);

  // The zero bytes that ended the stream so far (at most 2 counted) and where the last two bytes
  // lie, so that a start code cut over chunks is found and placed.
  int m_trailingZeros = 0;
  Position m_lastByte;
  Position m_byteBeforeLast;
  // The NAL unit being looked at.
  Need m_need = Need::kNothing;
  Position m_nalStart;
  int m_nalType = 0;
  // The access unit being gathered.
  bool m_inUnit = false;
  bool m_unitHasPicture = false;
  bool m_unitIsIdr = false;
  Position m_unitStart;
};
