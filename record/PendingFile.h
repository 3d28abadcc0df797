// A file written under a temporary name beside the name it is meant for, "<name>.<pid>.part", and
// given that name only once it is finished: written, flushed to the disk, renamed. So a file of
// that name is always whole; an unfinished one is removed, or, after a crash, left with its
// telling name. An existing file of that name is replaced, at once, when the new one is finished.
//
// Every failure is kept as the errno of the first failed call; the messages are one line each.
// Not thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class PendingFile {
 public:
  PendingFile() = default;
  ~PendingFile();  // Discard()s a file not committed
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;

  // Creates the temporary file beside path. False with a message when the folder does not exist,
  // path is a folder, or the file cannot be made there.
  bool Create(const std::string& path, std::string* error);
  // Writes all n bytes at the current position. False once a write failed (the disk is full, the
  // file too large, ...); Error() tells why.
  bool Write(const uint8_t* bytes, size_t n);
  // lseek on the file; -1 when it fails.
  int64_t Seek(int64_t offset, int whence);
  // The file's size, or -1.
  int64_t Size() const;

  // Flushes the file to the disk, closes it and renames it to its name. False with a message
  // (then the temporary file is removed).
  bool Commit(std::string* error);
  // Closes and removes the temporary file; nothing happens when there is none.
  void Discard();

  bool IsOpen() const { return m_fd >= 0; }
  // The errno of a failed Create, or of the first failed write, seek or Commit; 0 while none failed.
  int Error() const { return m_error; }
  const std::string& Path() const { return m_path; }
  const std::string& TemporaryPath() const { return m_temporaryPath; }

 private:
  int m_fd = -1;
  int m_error = 0;
  std::string m_path;
  std::string m_temporaryPath;
};
