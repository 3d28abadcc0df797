/*
 * Feeds the session's stream events to a StreamRecorder and reports the result. Descriptions set
 * the frame rate, chunks go in as they come, and OnEnd finishes the file before it prints
 * anything.
 */
#include "tools/probe/ProbeRecord.h"

#include <utility>

ProbeRecord::ProbeRecord(FILE* out, FILE* err, std::function<void()> onFailure)
    : m_out(out), m_err(err), m_onFailure(std::move(onFailure)) {}

void ProbeRecord::OnStreamDescription(const wire::SystemPacketFields& description) {
  m_recorder.SetDeclaredFrameRate(description.frameRate);
}

void ProbeRecord::OnChunk(const uint8_t* bytes, int32_t length, uint32_t) {
  // Later chunks are still pushed after a failure; the flag only keeps the handler from being
  // called again.
  if (!m_recorder.PushChunk(bytes, length) && !m_failureReported) {
    m_failureReported = true;
    if (m_onFailure) {
      m_onFailure();
    }
  }
}

void ProbeRecord::OnEnd() {
  // Also runs after a failed chunk, so that m_error can receive the reason.
  m_written = m_recorder.Finish(&m_error);
  if (m_written) {
    // The note goes to m_err, which leaves m_out with just the final line.
    if (m_recorder.SizeChanged()) {
      std::fputs(("corvina-probe: " + SizeChangedNote(m_recorder) + "\n").c_str(), m_err);
    }
    std::fputs((RecordedLine(m_recorder) + "\n").c_str(), m_out);
    std::fflush(m_out);
  }
}

std::string SizeChangedNote(const StreamRecorder& recorder) {
  return recorder.Path() +
         " ends where the picture size changed: an MP4 file holds pictures of one size (.264 "
         "takes them all)";
}

std::string RecordedLine(const StreamRecorder& recorder) {
  return "recorded: pictures=" + std::to_string(recorder.Pictures()) + " size=" + std::to_string(recorder.Width()) +
         "x" + std::to_string(recorder.Height()) + " fps=" + recorder.FrameRateText() + " file=" + recorder.Path();
}
