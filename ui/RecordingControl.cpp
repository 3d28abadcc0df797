/*
 * Runs the viewer's recording from the UI thread and turns each end into a status text. Toggle
 * starts or stops it; a start makes the folder, picks a name and hands the path to the recording.
 * The end comes back later: the writer thread's callback posts the outcome, then OnEnded sets the
 * mark, logs a failure and shows EndText. A start that fails at once shows EndText directly, with
 * no post.
 */
#include "ui/RecordingControl.h"

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <utility>

#include "platform/StringIds.h"
#include "platform/StringTable.h"
#include "playback/DocumentsFolder.h"
#include "ui/LabelPainter.h"

namespace {

// "/a/b.mp4" gives "b.mp4"; a path with no slash comes back whole.
QString FileNameOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return QString::fromStdString(slash == std::string::npos ? path : path.substr(slash + 1));
}

}  // namespace

// The recording is the last member declared, so the hooks its callback uses are built before it
// and destroyed after it.
RecordingControl::RecordingControl(const StringTable& strings, std::string documentsFolder, Hooks hooks)
    : m_strings(strings),
      m_documentsFolder(std::move(documentsFolder)),
      m_hooks(std::move(hooks)),
      m_recording([this](const LiveRecording::Outcome& outcome) {
        // The writer thread: the UI thread takes it from here, unless the window is gone.
        m_hooks.postToUi([this, outcome] { OnEnded(outcome); });
      }) {}

RecordingControl::~RecordingControl() {
  Finish();
}

void RecordingControl::Toggle() {
  if (m_recording.IsRecording()) {
    m_recording.Stop();  // the end is told when the file is finished
  } else {
    Start();
  }
}

// Toggle and OnLinkDown only ask for the stop; here the file must be finished before the caller
// goes on, so the wait follows.
void RecordingControl::Finish() {
  m_recording.Stop();
  m_recording.WaitUntilEnded();
}

void RecordingControl::Start() {
  LiveRecording::Outcome failure;
  if (m_documentsFolder.empty() || !MakeFolder(m_documentsFolder)) {
    // The number is taken before the message is built, as building a string could change errno.
    failure.errorNumber = m_documentsFolder.empty() ? ENOENT : errno;
    failure.message = m_documentsFolder.empty() ? "there is no documents folder"
                                                : "the documents folder " + m_documentsFolder + " cannot be made";
  } else {
    const std::string path = LiveRecording::NewPath(m_documentsFolder, std::time(nullptr));
    if (m_recording.Start(path, &failure)) {
      m_hooks.showMark(true);
      m_hooks.showStatus(Text(str::kRecordingTo, FileNameOf(path)).toStdU16String());
      return;
    }
  }
  std::fprintf(stderr, "corvina-player: could not record: %s\n", failure.message.c_str());
  m_hooks.showStatus(EndText(failure));
}

void RecordingControl::OnEnded(const LiveRecording::Outcome& outcome) {
  // A new recording may have begun since this one ended: the mark tells the state now.
  m_hooks.showMark(m_recording.IsRecording());
  if (outcome.result == LiveRecording::Outcome::Result::kFailed ||
      outcome.result == LiveRecording::Outcome::Result::kNothingRecorded) {
    std::fprintf(stderr, "corvina-player: could not record: %s\n", outcome.message.c_str());
  } else if (outcome.result == LiveRecording::Outcome::Result::kFellBehind) {
    std::fprintf(stderr, "corvina-player: the recording %s ended where writing fell behind the stream\n",
                 outcome.path.c_str());
  }
  m_hooks.showStatus(EndText(outcome));
}

std::u16string RecordingControl::EndText(const LiveRecording::Outcome& outcome) const {
  using Result = LiveRecording::Outcome::Result;
  switch (outcome.result) {
    case Result::kSaved:
      return Text(str::kRecordingSaved, FileNameOf(outcome.path)).toStdU16String();
    case Result::kFellBehind:
      return Text(str::kRecordingFellBehind, FileNameOf(outcome.path)).toStdU16String();
    case Result::kNothingRecorded:
    case Result::kFailed:
      // Both go on to the text below, which takes a reason where the others take a file name.
      break;
  }
  const QString reason = QString::fromStdU16String(m_strings.Load(ReasonOf(outcome)));
  return Text(str::kRecordingFailed, reason).toStdU16String();
}

// No picture is told by the result alone. Otherwise the error number decides: EROFS gives the
// folder reason, ENOSPC the full disk, and one not listed, such as EIO, gives not written.
uint32_t RecordingControl::ReasonOf(const LiveRecording::Outcome& outcome) {
  if (outcome.result == LiveRecording::Outcome::Result::kNothingRecorded) {
    return str::kRecordReasonNoPicture;
  }
  switch (outcome.errorNumber) {
    case EACCES:
    case EPERM:
    case EROFS:
    case ENOENT:
    case ENOTDIR:
    case EISDIR:
      return str::kRecordReasonFolder;
    case ENOSPC:
    case EDQUOT:
      return str::kRecordReasonDiskFull;
    default:
      return str::kRecordReasonNotWritten;
  }
}

QString RecordingControl::Text(uint32_t id, const QString& argument) const {
  return LabelPainter::FillArguments(QString::fromStdU16String(m_strings.Load(id)), {argument});
}
