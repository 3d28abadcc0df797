#include "playback/StreamDump.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <utility>

#include "playback/DocumentsFolder.h"

namespace {

bool FileSystemSpace(int descriptor, uint64_t* freeBytes, uint64_t* totalBytes) {
  struct statvfs info {};
  if (::fstatvfs(descriptor, &info) != 0 || info.f_blocks == 0) {
    return false;
  }
  const uint64_t unit = info.f_frsize != 0 ? info.f_frsize : info.f_bsize;
  *freeBytes = static_cast<uint64_t>(info.f_bavail) * unit;
  *totalBytes = static_cast<uint64_t>(info.f_blocks) * unit;
  return true;
}

int OpenForAppending(const std::string& path) {
  int fd = -1;
  do {
    fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// Writes the record (header, then bytes) in as many writes as it takes; false at the first that
// fails or writes nothing.
bool WriteRecord(int fd, const uint8_t* header, const uint8_t* bytes, size_t length) {
  iovec parts[2] = {{const_cast<uint8_t*>(header), StreamDump::kRecordHeaderBytes},
                    {const_cast<uint8_t*>(bytes), length}};
  iovec* next = parts;
  int count = length > 0 ? 2 : 1;
  while (count > 0) {
    const ssize_t n = ::writev(fd, next, count);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      return false;
    }
    size_t done = static_cast<size_t>(n);
    while (count > 0 && done >= next->iov_len) {
      done -= next->iov_len;
      ++next;
      --count;
    }
    if (count > 0) {
      next->iov_base = static_cast<uint8_t*>(next->iov_base) + done;
      next->iov_len -= done;
    }
  }
  return true;
}

}  // namespace

StreamDump::StreamDump(std::string folder) : m_folder(std::move(folder)), m_spaceQuery(FileSystemSpace) {}

void StreamDump::SetDocumentsFolder(std::string folder) {
  m_folder = std::move(folder);
}

std::string StreamDump::FilePath() const {
  return m_folder.empty() ? std::string() : m_folder + "/" + kFileName;
}

void StreamDump::SetSpaceQuery(SpaceQuery query) {
  m_spaceQuery = query ? std::move(query) : SpaceQuery(FileSystemSpace);
}

bool StreamDump::HasRoom(int descriptor) {
  uint64_t freeBytes = 0;
  uint64_t totalBytes = 0;
  bool room = true;
  if (m_spaceQuery(descriptor, &freeBytes, &totalBytes)) {
    room = freeBytes >= kMinFreeBytes && freeBytes * 100 >= totalBytes * kMinFreePercent;
  }
  if (room == m_pausedForSpace) {
    m_pausedForSpace = !room;
    if (m_pausedForSpace) {
      std::fprintf(stderr, "%s: the stream dump stops: less than 1 GiB or 5 %% free on the file system of %s\n",
                   kFileName, m_folder.c_str());
    } else {
      std::fprintf(stderr, "%s: the stream dump goes on: there is room again on the file system of %s\n", kFileName,
                   m_folder.c_str());
    }
  }
  return room;
}

bool StreamDump::Append(const uint8_t* bytes, int32_t length, uint8_t mark) {
  if (m_folder.empty() || length < 0 || (length > 0 && bytes == nullptr)) {
    return false;
  }
  const std::string path = FilePath();
  int fd = OpenForAppending(path);
  if (fd < 0 && errno == ENOENT && MakeFolder(m_folder)) {
    fd = OpenForAppending(path);
  }
  if (fd < 0) {
    return false;
  }
  struct stat before {};
  if (!HasRoom(fd) || ::fstat(fd, &before) != 0) {
    ::close(fd);
    return false;
  }
  const uint32_t n = static_cast<uint32_t>(length);
  const uint8_t header[kRecordHeaderBytes] = {mark, static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8),
                                              static_cast<uint8_t>(n >> 16), static_cast<uint8_t>(n >> 24)};
  bool written = WriteRecord(fd, header, bytes, static_cast<size_t>(length));
  if (!written && S_ISREG(before.st_mode)) {
    // What went in of this record would have every later record read from the wrong place.
    while (::ftruncate(fd, before.st_size) != 0 && errno == EINTR) {
    }
  }
  written = ::close(fd) == 0 && written;
  return written;
}
