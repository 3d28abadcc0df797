/*
 * Gives a test a folder of its own and helpers to write and inspect files. The helpers take plain
 * paths and work without a TempDir. WriteViewerSettings and WriteUserDirs create their folder
 * first and then write through WriteFileBytes, which creates no folders. The only state shared
 * between calls is the last modification time given to a settings file.
 */
#include "tests/support/TempDir.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset.
  std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/corvina-test-XXXXXX";
  // mkdtemp replaces the X's in place, so pattern holds the real path afterwards.
  if (mkdtemp(pattern.data()) == nullptr) {
    std::abort();
  }
  m_path = pattern;
}

TempDir::~TempDir() {
  // The overload with an error code reports a failed removal there instead of throwing out of the
  // destructor.
  std::error_code ignored;
  std::filesystem::remove_all(m_path, ignored);
}

std::vector<unsigned char> ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// An unreadable file gives the same empty text as an empty one; FileExists tells a missing file
// apart.
std::string ReadFileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFileBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void WriteViewerSettings(const std::string& settingsFolder, const std::string& lines) {
  static std::atomic<int64_t> lastNs{0};
  const std::string folder = settingsFolder + "/velmora";
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  const std::string path = folder + "/settings.ini";
  WriteFileBytes(path, "[General]\n" + lines);
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  int64_t ns = static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
  int64_t last = lastNs.load();
  // Claims a time at least 1 ms after the last one, also between threads: with last at 5000000 ns
  // and the clock at 5200000, it stores 6000000. A failed exchange reloads last and tries again.
  while (!lastNs.compare_exchange_weak(last, std::max(ns, last + 1000000))) {
  }
  // After the successful exchange last still holds the earlier value, so this gives exactly the
  // time that was stored.
  ns = std::max(ns, last + 1000000);
  const timespec times[2] = {{ns / 1000000000, ns % 1000000000}, {ns / 1000000000, ns % 1000000000}};
  ::utimensat(AT_FDCWD, path.c_str(), times, 0);
}

void WriteUserDirs(const std::string& settingsFolder, const std::string& documentsFolder) {
  std::error_code error;
  std::filesystem::create_directories(settingsFolder, error);
  WriteFileBytes(settingsFolder + "/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"" + documentsFolder + "\"\n");
}

// Follows symbolic links and is true for folders too.
bool FileExists(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

std::vector<std::string> FolderEntries(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* dir = ::opendir(folder.c_str())) {
    while (const dirent* entry = ::readdir(dir)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") {
        names.push_back(name);
      }
    }
    ::closedir(dir);
  }
  // readdir promises no order, so sorting lets tests compare whole lists.
  std::sort(names.begin(), names.end());
  return names;
}
