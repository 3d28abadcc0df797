// The main window's recording of the live stream. The R key and the context menu's "Record" start
// and stop it (Toggle). It records into the documents folder as video-YYYYMMDD_HHMMSS.mp4, named by
// the local time of the start like the snapshots (with _2, _3 ... when that name is taken), from
// the next IDR picture on (LiveRecording). While it records, the picture carries the red mark; the
// status line says where it records, where the file was saved, or why nothing could be recorded
// (a folder that cannot be written, a full disk, no picture). The file is finished, flushed to the
// disk and named when the recording is stopped, when the stream ends (the frame queue's Clear: a
// channel change, a new connection), when the link is lost (OnLinkDown), when writing falls too far
// behind the stream, and at the window's end (Finish), however the viewer ends.
//
// Threads: everything here on the UI thread, but for the recording's own calls: the frame queue
// reaches it through Tap() under its lock, and its writer thread hands each end to the UI thread
// through Hooks::postToUi.
#pragma once

#include <QString>

#include <cstdint>
#include <functional>
#include <string>

#include "record/LiveRecording.h"

class ChunkTap;
class StringTable;

class RecordingControl {
 public:
  struct Hooks {
    // UI thread: the status line's text from now on.
    std::function<void(const std::u16string& text)> showStatus;
    // UI thread: the red mark on the picture, on or off.
    std::function<void(bool on)> showMark;
    // Any thread: runs work on the UI thread later; dropped once the window is gone.
    std::function<void(std::function<void()> work)> postToUi;
  };

  // strings and the hooks' targets outlive this object. documentsFolder: where recordings go;
  // empty: none, and every start fails.
  RecordingControl(const StringTable& strings, std::string documentsFolder, Hooks hooks);
  // Finish.
  ~RecordingControl();
  RecordingControl(const RecordingControl&) = delete;
  RecordingControl& operator=(const RecordingControl&) = delete;

  // What the frame queue hands the stream to (FrameQueue::SetChunkTap); it must be unseated before
  // this object goes.
  ChunkTap& Tap() { return m_recording; }
  bool IsRecording() { return m_recording.IsRecording(); }
  // R and "Record": starts a recording, or stops the one that runs.
  void Toggle();
  // WM_LINK_DOWN: the connection ended; the file is finished.
  void OnLinkDown() { m_recording.Stop(); }
  // The window's end, once its gate is closed and the tap unseated: stops a recording and returns
  // once its file is finished.
  void Finish();

  // The status text that tells an end (or a failed start).
  std::u16string EndText(const LiveRecording::Outcome& outcome) const;
  // The reason a failed recording gives (kRecordReason...).
  static uint32_t ReasonOf(const LiveRecording::Outcome& outcome);

 private:
  void Start();
  // UI thread, posted by the writer thread.
  void OnEnded(const LiveRecording::Outcome& outcome);
  QString Text(uint32_t id, const QString& argument) const;

  const StringTable& m_strings;
  const std::string m_documentsFolder;
  const Hooks m_hooks;
  LiveRecording m_recording;
};
