/*
 * Appends received chunks to one file, each as a five-byte header followed by its bytes. Append
 * takes the whole path under the lock: it checks the switch and the arguments, has EnsureOpen find
 * or reopen the file, asks HasRoom, notes the file's size and writes. The descriptor stays open
 * between records; a new folder or a change of the switch closes it and clears the mark that the
 * file is held elsewhere.
 */
#include "playback/StreamDump.h"

#include <fcntl.h>
#include <sys/file.h>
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
  // A file system that reports no blocks at all gives no usable answer, and HasRoom then lets the
  // record through.
  if (::fstatvfs(descriptor, &info) != 0 || info.f_blocks == 0) {
    return false;
  }
  // The block counts are in units of f_frsize; f_bsize stands in where that is zero.
  const uint64_t unit = info.f_frsize != 0 ? info.f_frsize : info.f_bsize;
  *freeBytes = static_cast<uint64_t>(info.f_bavail) * unit;
  *totalBytes = static_cast<uint64_t>(info.f_blocks) * unit;
  return true;
}

int OpenForAppending(const std::string& path) {
  int fd = -1;
  do {
    // O_APPEND puts each write at the file's current end, also after a failed record was cut off.
    // O_CLOEXEC keeps a program started by exec from inheriting the descriptor, and the lock with
    // it.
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
    // Steps over the parts written in full. With 100 chunk bytes, a write of 45 covers the 5 of
    // the header and 40 of the chunk, so the next write starts at byte 40 with 60 to go.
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

StreamDump::~StreamDump() {
  LockGuard guard(m_lock);
  CloseFile();
}

void StreamDump::SetDocumentsFolder(std::string folder) {
  LockGuard guard(m_lock);
  // Naming the same folder again keeps the open file, and the held-elsewhere mark if it is set.
  if (folder != m_folder) {
    CloseFile();
    m_heldElsewhere = false;
  }
  m_folder = std::move(folder);
}

std::string StreamDump::DocumentsFolder() const {
  LockGuard guard(m_lock);
  return m_folder;
}

void StreamDump::SetEnabled(bool enabled) {
  LockGuard guard(m_lock);
  if (enabled == m_enabled) {
    return;
  }
  m_enabled = enabled;
  CloseFile();
  m_heldElsewhere = false;
}

bool StreamDump::IsEnabled() const {
  LockGuard guard(m_lock);
  return m_enabled;
}

bool StreamDump::IsHeldElsewhere() const {
  LockGuard guard(m_lock);
  return m_heldElsewhere;
}

bool StreamDump::IsPausedForSpace() const {
  LockGuard guard(m_lock);
  return m_pausedForSpace;
}

void StreamDump::CloseFile() {
  if (m_fd >= 0) {
    ::close(m_fd);
    m_fd = -1;
  }
}

bool StreamDump::EnsureOpen() {
  const std::string path = FilePathLocked();
  if (m_fd >= 0) {
    struct stat named {};
    struct stat held {};
    // A descriptor goes on working after its file was removed or renamed, so device and inode tell
    // whether the path still leads to the same file.
    if (::stat(path.c_str(), &named) == 0 && ::fstat(m_fd, &held) == 0 && named.st_dev == held.st_dev &&
        named.st_ino == held.st_ino) {
      return true;
    }
    CloseFile();  // removed or replaced meanwhile: started anew
  }
  // Returning before the open keeps the message below from being repeated for every record.
  if (m_heldElsewhere) {
    return false;
  }
  int fd = OpenForAppending(path);
  if (fd < 0 && errno == ENOENT && MakeFolder(m_folder)) {
    fd = OpenForAppending(path);
  }
  if (fd < 0) {
    return false;
  }
  int locked = -1;
  do {
    // LOCK_NB, because waiting for the holder would block the caller with m_lock held. The lock
    // belongs to this open of the file, so a second StreamDump in the same process is turned away
    // as well.
    locked = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (locked != 0 && errno == EINTR);
  if (locked != 0 && errno == EWOULDBLOCK) {
    ::close(fd);
    m_heldElsewhere = true;
    std::fprintf(stderr,
                 "%s: another process is writing the stream dump %s; this one writes none of its records there\n",
                 kFileName, path.c_str());
    return false;
  }
  // A file system without locks (locked != 0 for another reason) is written unlocked, as before.
  m_fd = fd;
  return true;
}

std::string StreamDump::FilePath() const {
  LockGuard guard(m_lock);
  return FilePathLocked();
}

std::string StreamDump::FilePathLocked() const {
  return m_folder.empty() ? std::string() : m_folder + "/" + kFileName;
}

void StreamDump::SetSpaceQuery(SpaceQuery query) {
  LockGuard guard(m_lock);
  m_spaceQuery = query ? std::move(query) : SpaceQuery(FileSystemSpace);
}

bool StreamDump::HasRoom(int descriptor) {
  uint64_t freeBytes = 0;
  uint64_t totalBytes = 0;
  bool room = true;
  if (m_spaceQuery(descriptor, &freeBytes, &totalBytes)) {
    // Both limits must hold, and multiplying avoids rounding. Of 100 GiB, 5 GiB free is just
    // enough; on file systems below 20 GiB the fixed 1 GiB is the stricter limit.
    room = freeBytes >= kMinFreeBytes && freeBytes * 100 >= totalBytes * kMinFreePercent;
  }
  // The two are opposites while nothing changes, so being equal means the answer has flipped, and
  // each line is printed once per flip.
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
  LockGuard guard(m_lock);
  if (!m_enabled || m_folder.empty() || length < 0 || (length > 0 && bytes == nullptr)) {
    return false;
  }
  if (!EnsureOpen()) {
    return false;
  }
  struct stat before {};
  // The size is taken before the write, as the point to cut back to when it fails.
  if (!HasRoom(m_fd) || ::fstat(m_fd, &before) != 0) {
    return false;
  }
  const uint32_t n = static_cast<uint32_t>(length);
  // Shifting the bytes out lowest first gives the same file on any machine: a length of 300 is
  // stored as 44, 1, 0, 0.
  const uint8_t header[kRecordHeaderBytes] = {mark, static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8),
                                              static_cast<uint8_t>(n >> 16), static_cast<uint8_t>(n >> 24)};
  const bool written = WriteRecord(m_fd, header, bytes, static_cast<size_t>(length));
  if (!written && S_ISREG(before.st_mode)) {
    // What went in of this record would have every later record read from the wrong place.
    while (::ftruncate(m_fd, before.st_size) != 0 && errno == EINTR) {
    }
  }
  return written;
}
