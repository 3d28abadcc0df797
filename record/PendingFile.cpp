/*
 * Keeps an unfinished file as an open descriptor plus a temporary name, and turns it into the
 * wanted file or removes it. Create drops a previous attempt and opens a new one, Write and Seek
 * work on it, and Commit or Discard ends it. The first error sticks until the next Create: Write
 * and Seek refuse to go on after it, and Commit then removes the file instead of naming it, so a
 * caller may check late.
 */
#include "record/PendingFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// "a/b.mp4" gives "a", "b.mp4" gives "." and "/b.mp4" gives "/", where cutting at the slash would
// leave an empty name.
std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) {
    return ".";
  }
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

PendingFile::~PendingFile() {
  Discard();
}

bool PendingFile::Create(const std::string& path, std::string* error) {
  Discard();
  m_error = 0;
  struct stat info {};
  if (path.empty() || path.back() == '/' || (::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode))) {
    *error = "cannot write " + path + ": it is a folder";
    m_error = EISDIR;
    return false;
  }
  const std::string folder = FolderOf(path);
  if (::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
    *error = "cannot write " + path + ": the folder " + folder + " does not exist";
    m_error = ENOENT;
    return false;
  }
  const std::string temporary = path + "." + std::to_string(::getpid()) + ".part";
  // O_EXCL makes this fail with EEXIST when the temporary name is already there, rather than write
  // into that file.
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) {
    m_error = errno;
    *error = "cannot write " + path + ": " + std::strerror(m_error);
    return false;
  }
  m_fd = fd;
  m_path = path;
  m_temporaryPath = temporary;
  return true;
}

bool PendingFile::Write(const uint8_t* bytes, size_t n) {
  if (m_fd < 0 || m_error != 0) {
    return false;
  }
  size_t written = 0;
  while (written < n) {
    const ssize_t r = ::write(m_fd, bytes + written, n - written);
    if (r > 0) {
      written += static_cast<size_t>(r);
    } else if (r < 0 && errno == EINTR) {
      continue;
    } else {
      // A write that returns 0 sets no errno; it counts as a full disk, which also keeps the loop
      // from spinning.
      m_error = r < 0 ? errno : ENOSPC;
      return false;
    }
  }
  return true;
}

int64_t PendingFile::Seek(int64_t offset, int whence) {
  if (m_fd < 0 || m_error != 0) {
    return -1;
  }
  const off_t at = ::lseek(m_fd, static_cast<off_t>(offset), whence);
  if (at < 0) {
    m_error = errno;
    return -1;
  }
  return static_cast<int64_t>(at);
}

int64_t PendingFile::Size() const {
  struct stat info {};
  if (m_fd < 0 || ::fstat(m_fd, &info) != 0) {
    return -1;
  }
  return static_cast<int64_t>(info.st_size);
}

bool PendingFile::Commit(std::string* error) {
  if (m_fd < 0) {
    *error = "cannot write " + m_path + ": nothing was written";
    return false;
  }
  int failure = m_error;
  // The data has to reach the disk before the rename, or a crash could leave the final name on an
  // incomplete file.
  if (failure == 0 && ::fsync(m_fd) != 0) {
    failure = errno;
  }
  // The descriptor is given up whatever close returns. EINTR is not counted as a failure, as fsync
  // has succeeded by then.
  if (::close(m_fd) != 0 && failure == 0 && errno != EINTR) {
    failure = errno;
  }
  m_fd = -1;
  if (failure == 0 && ::rename(m_temporaryPath.c_str(), m_path.c_str()) != 0) {
    failure = errno;
  }
  if (failure != 0) {
    m_error = failure;
    *error = "cannot write " + m_path + ": " + std::strerror(failure);
    ::unlink(m_temporaryPath.c_str());
    m_temporaryPath.clear();
    return false;
  }
  m_temporaryPath.clear();
  // The new name itself on the disk, too.
  const int folder = ::open(FolderOf(m_path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // The file has its name already, so a failure to flush the folder does not change the result.
  if (folder >= 0) {
    ::fsync(folder);
    ::close(folder);
  }
  return true;
}

void PendingFile::Discard() {
  if (m_fd >= 0) {
    ::close(m_fd);
    m_fd = -1;
  }
  if (!m_temporaryPath.empty()) {
    ::unlink(m_temporaryPath.c_str());
    m_temporaryPath.clear();
  }
}
