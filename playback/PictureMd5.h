// Checksums of decoded pictures in the form of ffmpeg's framemd5 muxer, so that the player's
// decoding can be compared with `ffmpeg -i stream.264 -f framemd5 -` line by line.
#pragma once

#include <cstdint>
#include <string>

#include "playback/DecodedPicture.h"

// The MD5 (32 lower-case hex digits) of the picture's planes laid out as rawvideo in its own
// format (tightly packed rows, plane after plane): yuv420p for the streams of this system.
// Empty when the format is unknown.
std::string PictureMd5(const DecodedPicture& picture);

// The number of bytes of that rawvideo layout; 0 when the format is unknown.
int32_t PictureRawBytes(const DecodedPicture& picture);

// One data line of framemd5 for the index-th picture (time base one frame):
// "0,          3,          3,        1,   152064, <md5>"
std::string FrameMd5Line(int64_t index, const DecodedPicture& picture);
