/*
 * Puts an ffmpeg command line together from the arguments, runs it through the shell and takes a
 * zero exit status as success.
 */
#include "tests/tools/TestMedia.h"

#include <cstdlib>

bool MakeTestStream(const std::string& path, int width, int height, int frames, int gop,
                    const std::string& extraX264Params, const std::string& videoFilter) {
  std::string params = "scenecut=0";
  if (!extraX264Params.empty()) {
    params += ":" + extraX264Params;
  }
  const std::string command =
      "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=" + std::to_string(width) + "x" +
      std::to_string(height) + ":rate=25 " + (videoFilter.empty() ? "" : "-vf " + videoFilter + " ") +
      "-frames:v " + std::to_string(frames) +
      " -c:v libx264 -preset ultrafast -pix_fmt yuv420p -bf 0 -g " + std::to_string(gop) +
      " -x264-params " + params + " -f h264 '" + path + "'";
  return std::system(command.c_str()) == 0;
}
