// The record of every video chunk received from the server: the file videodata.264 in the user's
// documents folder, one record per chunk, no file header:
//
//   offset 0  1 byte   mark: 0 for a VideoStart chunk, 1 for a VideoNext chunk
//   offset 1  4 bytes  chunk length n, unsigned little-endian
//   offset 5  n bytes  the chunk, unchanged
//
// The file is appended to, never truncated: it grows across connections and program runs. It is
// opened and closed again for every record, so a file removed while the program runs is simply
// started anew. The documents folder (and its parents) is made when absent, so the dump is not lost
// on an account that has no documents folder yet.
//
// Not thread-safe: the frame queue owns one and calls it under its own lock.
#pragma once

#include <cstdint>
#include <string>

class StreamDump {
 public:
  static constexpr const char* kFileName = "videodata.264";
  static constexpr int32_t kRecordHeaderBytes = 5;

  // folder: the documents folder; empty means DefaultDocumentsFolder() (DocumentsFolder.h).
  explicit StreamDump(std::string folder = std::string());

  // The folder that later records go to; empty means DefaultDocumentsFolder().
  void SetDocumentsFolder(std::string folder);
  const std::string& DocumentsFolder() const { return m_folder; }
  // <documents folder>/videodata.264
  std::string FilePath() const;

  // Appends one record. When the file cannot be opened even after making the folder, or a write
  // fails, the record is skipped (playback does not depend on it) and false is returned.
  bool Append(const uint8_t* bytes, int32_t length, uint8_t mark);

 private:
  std::string m_folder;
};
