#include "playback/StreamDump.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "playback/DocumentsFolder.h"

namespace {

std::string FolderOrDefault(std::string folder) {
  return folder.empty() ? DefaultDocumentsFolder() : std::move(folder);
}

}  // namespace

StreamDump::StreamDump(std::string folder) : m_folder(FolderOrDefault(std::move(folder))) {}

void StreamDump::SetDocumentsFolder(std::string folder) {
  m_folder = FolderOrDefault(std::move(folder));
}

std::string StreamDump::FilePath() const {
  return m_folder + "/" + kFileName;
}

bool StreamDump::Append(const uint8_t* bytes, int32_t length, uint8_t mark) {
  if (length < 0 || (length > 0 && bytes == nullptr)) {
    return false;
  }
  const std::string path = FilePath();
  FILE* file = std::fopen(path.c_str(), "ab+");
  if (file == nullptr && errno == ENOENT && MakeFolder(m_folder)) {
    file = std::fopen(path.c_str(), "ab+");
  }
  if (file == nullptr) {
    return false;
  }
  const uint32_t n = static_cast<uint32_t>(length);
  const uint8_t header[kRecordHeaderBytes] = {mark, static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8),
                                              static_cast<uint8_t>(n >> 16), static_cast<uint8_t>(n >> 24)};
  bool written = std::fwrite(header, 1, sizeof header, file) == sizeof header;
  if (written && length > 0) {
    written = std::fwrite(bytes, 1, static_cast<size_t>(length), file) == static_cast<size_t>(length);
  }
  written = std::fclose(file) == 0 && written;
  return written;
}
