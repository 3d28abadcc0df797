// The player's decoding path over arbitrary bytes: an H.264 elementary stream cut into chunks where
// the input says (FuzzCuts.h), as a server may cut it, goes through the NAL unit assembler into the
// decoder (H264Decoder: libavcodec fed one NAL unit per packet), and every picture it gives out is
// read whole and summed (PictureMd5, as corvina-probe --framemd5 does); at the end the decoder is
// drained. A second assembler of its own gets the same chunks, and what it hands on is checked:
// every NAL unit begins with a start code and is a piece of the input as it stood.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

extern "C" {
#include <libavutil/log.h>
}

#include "fuzz/FuzzCuts.h"
#include "playback/H264Decoder.h"
#include "playback/NalUnitAssembler.h"
#include "playback/PictureMd5.h"

namespace {

size_t g_sink = 0;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  av_log_set_level(AV_LOG_QUIET);  // every broken unit would say so
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 20) {
    return 0;
  }
  const CutInput input(data, size);

  H264Decoder decoder;
  if (!decoder.Open(352, 288)) {
    __builtin_trap();
  }
  const H264Decoder::PictureSink readPicture = [](const DecodedPicture& picture) {
    g_sink += PictureMd5(picture).size();
  };
  NalUnitAssembler assembler;
  const NalUnitAssembler::NalUnitSink checkUnit = [&](const uint8_t* unit, size_t length) {
    if (length < 3 || unit[0] != 0 || unit[1] != 0 || unit[2] != 1 ||
        ::memmem(input.bytes, input.size, unit, length) == nullptr) {
      __builtin_trap();  // not a NAL unit of the stream
    }
  };

  input.ForEachPiece([&](const uint8_t* chunk, size_t length) {
    decoder.DecodeChunk(chunk, static_cast<int32_t>(length), readPicture);
    assembler.PushChunk(chunk, static_cast<int32_t>(length), checkUnit);
  });
  decoder.Drain(readPicture);
  assembler.Flush(checkUnit);
  return 0;
}
