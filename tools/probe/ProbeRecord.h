// corvina-probe --record FILE: writes the stream that the probe takes out of the frame queue as a
// file every player opens (StreamRecorder: .mp4 or .264), at the frame rate of the stream
// description, and at the end prints one line
//
//   recorded: pictures=<n> size=<w>x<h> fps=<rate> file=<path>
//
// A recording that fails on the way (a full disk) calls the failure handler once, so the run ends
// at once rather than at its planned end. Called on the probe's thread of Run.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

#include "record/StreamRecorder.h"
#include "tools/probe/ProbeSession.h"

class ProbeRecord final : public ProbeStreamObserver {
 public:
  // out: where the final line goes; err: where a note goes when an MP4 recording ended at a new
  // picture size. onFailure: called once, on the thread of Run, when the recording fails before
  // the end.
  ProbeRecord(FILE* out, FILE* err, std::function<void()> onFailure);

  // Creates the recording's temporary file. False with a one-line message.
  bool Open(const std::string& path, std::string* error) { return m_recorder.Open(path, error); }

  void OnStreamDescription(const wire::SystemPacketFields& description) override;
  void OnStreamRestart() override { m_recorder.StartStream(); }
  void OnChunk(const uint8_t* bytes, int32_t length, uint32_t tag) override;
  void OnEnd() override;

  // After OnEnd: whether the file was written, and why not.
  bool Written() const { return m_written; }
  const std::string& Error() const { return m_error; }

 private:
  FILE* const m_out;
  FILE* const m_err;
  const std::function<void()> m_onFailure;
  StreamRecorder m_recorder;
  bool m_failureReported = false;
  bool m_written = false;
  std::string m_error;
};

// The final line of a recording or a conversion: "recorded: pictures=... file=...".
std::string RecordedLine(const StreamRecorder& recorder);
// The note for an MP4 recording that ended where the picture size changed.
std::string SizeChangedNote(const StreamRecorder& recorder);
