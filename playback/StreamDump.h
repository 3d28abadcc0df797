// The record of every video chunk received from the server: the file videodata.264 in the user's
// documents folder, one record per chunk, no file header:
//
//   offset 0  1 byte   mark: 0 for a VideoStart chunk, 1 for a VideoNext chunk
//   offset 1  4 bytes  chunk length n, unsigned little-endian
//   offset 5  n bytes  the chunk, unchanged
//
// The file is appended to, never truncated: it grows across connections and program runs, by the
// stream's bit rate and 5 bytes a chunk (about 230 MB an hour at 512 kbit/s). The documents folder
// (and its parents) is made when absent, so the dump is not lost on an account that has no
// documents folder yet. The dump can be switched off (SetEnabled): then no file is opened or
// written.
//
// One writer per file: the dump holds the file open with an exclusive lock (flock) from its first
// record on, until it is switched off, its folder changes or it goes. A dump that finds the file
// locked by another (a second viewer on the same documents folder) writes none of its records
// there and says so once on standard error, so the two never interleave their records; it tries
// again only when switched on anew or given another folder. A file removed or replaced while it is
// held is started anew with the next record.
//
// The file stays whole and leaves room for the rest of the user's files:
//  - A record is written whole or not at all: a write cut short (a full disk, a size limit) is cut
//    off the file again, so every record before it still reads, and so does every later one.
//  - While the file system of the documents folder has less than kMinFreeBytes or kMinFreePercent
//    of its size free, records are skipped; one line on standard error says so when it begins, and
//    one when there is room again and records are appended once more.
//
// The dump is a sink of its own beside the frame queue: the agent clients' video sinks append each
// chunk that their queue stored (FrameQueueElementSink), so the queue's lock is never held for a
// file write. The file is one per process (and per documents folder): its owner, the shell or a
// tool, makes one dump and lends it to every session.
//
// Threads: every operation from any thread. One lock, the dump's own, guards everything; it is held
// for one record's write, one switch or one change of folder, and no other lock is taken under it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "foundation/Lock.h"

class StreamDump {
 public:
  static constexpr const char* kFileName = "videodata.264";
  static constexpr int32_t kRecordHeaderBytes = 5;
  static constexpr uint64_t kMinFreeBytes = uint64_t{1} << 30;
  static constexpr uint64_t kMinFreePercent = 5;

  // The free and the total bytes of the file system that holds the open descriptor; false when
  // they cannot be told (records are then appended as ever). The system asks fstatvfs; tests pass
  // their own.
  using SpaceQuery = std::function<bool(int descriptor, uint64_t* freeBytes, uint64_t* totalBytes)>;

  // folder: the documents folder; empty means none was given, and no record is written.
  explicit StreamDump(std::string folder = std::string());
  // Closes the file, which lets go of its lock.
  ~StreamDump();
  StreamDump(const StreamDump&) = delete;
  StreamDump& operator=(const StreamDump&) = delete;

  // The folder that later records go to; empty: none, no record is written.
  void SetDocumentsFolder(std::string folder) EXCLUDES(m_lock);
  std::string DocumentsFolder() const EXCLUDES(m_lock);
  // <documents folder>/videodata.264; empty without a folder.
  std::string FilePath() const EXCLUDES(m_lock);

  // Appends one record. The record is skipped (playback does not depend on it) and false returned
  // when no folder was given, when the dump is switched off, when the file cannot be opened even
  // after making the folder, when another process holds it, when its file system is short of room
  // (see above), or when the write fails; a failed write leaves the file as it was before.
  bool Append(const uint8_t* bytes, int32_t length, uint8_t mark) EXCLUDES(m_lock);

  // Switched off, the file is closed at once and no record is appended until it is switched on.
  void SetEnabled(bool enabled) EXCLUDES(m_lock);
  bool IsEnabled() const EXCLUDES(m_lock);
  // Whether the file was found held by another process (records are then skipped).
  bool IsHeldElsewhere() const EXCLUDES(m_lock);

  // Whether records are being skipped for want of room.
  bool IsPausedForSpace() const EXCLUDES(m_lock);
  // The query is called under the dump's lock, on the appending thread.
  void SetSpaceQuery(SpaceQuery query) EXCLUDES(m_lock);

 private:
  std::string FilePathLocked() const REQUIRES(m_lock);
  // Whether the file system of the open file has room, with the line on standard error whenever
  // the answer changes.
  bool HasRoom(int descriptor) REQUIRES(m_lock);
  // The file open, locked and still the one at FilePath(); false when it cannot be had.
  bool EnsureOpen() REQUIRES(m_lock);
  void CloseFile() REQUIRES(m_lock);

  mutable Lock m_lock;
  std::string m_folder GUARDED_BY(m_lock);
  SpaceQuery m_spaceQuery GUARDED_BY(m_lock);
  bool m_pausedForSpace GUARDED_BY(m_lock) = false;
  bool m_enabled GUARDED_BY(m_lock) = true;
  bool m_heldElsewhere GUARDED_BY(m_lock) = false;
  int m_fd GUARDED_BY(m_lock) = -1;
};
