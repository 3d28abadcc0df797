#include "playback/StreamDump.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <utility>

namespace {

std::string FolderOrDefault(std::string folder) {
  return folder.empty() ? StreamDump::DefaultDocumentsFolder() : std::move(folder);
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

std::string StreamDump::DefaultDocumentsFolder() {
  const char* documents = std::getenv("XDG_DOCUMENTS_DIR");
  if (documents != nullptr && *documents != '\0') {
    return documents;
  }
  const char* home = std::getenv("HOME");
  if (home != nullptr && *home != '\0') {
    return std::string(home) + "/Documents";
  }
  return "./Documents";
}

bool StreamDump::MakeFolder(const std::string& folder) {
  if (folder.empty()) {
    return false;
  }
  struct stat info {};
  if (::stat(folder.c_str(), &info) == 0) {
    return S_ISDIR(info.st_mode);
  }
  // Make every missing parent first, from the top down.
  for (size_t slash = folder.find('/', 1); slash != std::string::npos; slash = folder.find('/', slash + 1)) {
    const std::string parent = folder.substr(0, slash);
    if (::mkdir(parent.c_str(), 0755) != 0 && errno != EEXIST) {
      return false;
    }
  }
  if (::mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST) {
    return false;
  }
  return ::stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}
