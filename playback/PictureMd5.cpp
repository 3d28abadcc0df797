/*
 * Hashes a decoded picture as one tightly packed buffer and prints the result as a framemd5 line;
 * a picture whose layout has no size gets no digest.
 */
#include "playback/PictureMd5.h"

#include <cinttypes>
#include <cstdio>
#include <vector>

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/md5.h>
#include <libavutil/pixfmt.h>
}

namespace {

constexpr int kMd5Bytes = 16;

}  // namespace

int32_t PictureRawBytes(const DecodedPicture& picture) {
  // Alignment 1 means rows without padding: 352 x 288 in yuv420p gives 352 * 288 * 3 / 2 = 152064
  // bytes.
  const int size =
      av_image_get_buffer_size(static_cast<AVPixelFormat>(picture.format), picture.width, picture.height, 1);
  return size > 0 ? size : 0;
}

std::string PictureMd5(const DecodedPicture& picture) {
  const int32_t size = PictureRawBytes(picture);
  if (size <= 0) {
    return std::string();
  }
  std::vector<uint8_t> raw(static_cast<size_t>(size));
  if (av_image_copy_to_buffer(raw.data(), size, picture.planes, picture.pitches,
                              static_cast<AVPixelFormat>(picture.format), picture.width, picture.height, 1) < 0) {
    return std::string();
  }
  uint8_t digest[kMd5Bytes] = {};
  av_md5_sum(digest, raw.data(), size);
  char hex[2 * kMd5Bytes + 1] = {};
  for (int i = 0; i < kMd5Bytes; ++i) {
    // Writes two digits and a terminator, which the next round overwrites; the last terminator
    // fills the extra byte of hex.
    std::snprintf(hex + 2 * i, 3, "%02x", digest[i]);
  }
  return hex;
}

std::string FrameMd5Line(int64_t index, const DecodedPicture& picture) {
  char line[160];
  std::snprintf(line, sizeof line, "0, %10" PRId64 ", %10" PRId64 ", %8d, %8d, %s", index, index, 1,
                static_cast<int>(PictureRawBytes(picture)), PictureMd5(picture).c_str());
  return line;
}
