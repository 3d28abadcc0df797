// The H.264 NAL unit types the player looks at when it finds where pictures begin: the slices
// (IDR or not) and the units that come before a picture's first slice.
#pragma once

namespace nal {

enum Type : int {
  kSlice = 1,
  kIdrSlice = 5,
  kSei = 6,
  kSps = 7,
  kPps = 8,
  kDelimiter = 9,
  kFirstPrefix = 14,  // 14 to 18 come before the picture they belong to
  kLastPrefix = 18,
};

}  // namespace nal
