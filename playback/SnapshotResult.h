// What a snapshot came to: saved (and where), nothing saved because the video area showed no
// picture, or a file that could not be written.
#pragma once

#include <string>

struct SnapshotResult {
  enum class Outcome {
    kSaved,       // path: the bitmap written
    kNoPicture,   // no picture on screen (none yet, or the area was cleared): nothing written
    kNotWritten,  // path: the file that could not be created or written
  };
  Outcome outcome = Outcome::kNoPicture;
  std::string path;

  bool Saved() const { return outcome == Outcome::kSaved; }
  // The last component of path.
  std::string FileName() const {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
  }
};
