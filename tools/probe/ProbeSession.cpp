#include "tools/probe/ProbeSession.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>

#include "foundation/TextConversions.h"
#include "net/ConnectionStatus.h"
#include "platform/StringIds.h"
#include "playback/FrameQueue.h"
#include "playback/VideoPlayer.h"
#include "session/LiveShowDataProvider.h"

namespace {

constexpr uint32_t kOutcomeSliceMs = 50;
constexpr auto kPollInterval = std::chrono::milliseconds(5);
// While the session runs, one turn takes chunks out for at most this long, so a stream that
// arrives faster than the observers handle it cannot keep the run from ending on time.
constexpr auto kDrainBudget = std::chrono::milliseconds(100);

// A timed request of the run, in the order of its time (ties keep the command line's order).
struct Step {
  double atSeconds;
  bool isSwitch;
  uint8_t value;
};

// The timed requests of the options, in the order of their times.
std::vector<Step> TimedSteps(const ProbeOptions& options) {
  std::vector<Step> steps;
  for (const auto& request : options.switches) {
    steps.push_back({request.atSeconds, true, request.value});
  }
  for (const auto& request : options.ptzCommands) {
    steps.push_back({request.atSeconds, false, request.value});
  }
  std::stable_sort(steps.begin(), steps.end(), [](const Step& a, const Step& b) { return a.atSeconds < b.atSeconds; });
  return steps;
}

// A text from the server, fit for one output line: control bytes (a line feed that would forge
// another event line, terminal escapes) become '?'; other bytes pass as they are.
std::string OneLine(std::string text) {
  for (char& c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) {
      c = '?';
    }
  }
  return text;
}

}  // namespace

// The live data source that also tells the probe when a connection failed or ended before the
// login's outcome was known.
class ProbeSession::DataSource final : public LiveShowDataProvider {
 public:
  using LiveShowDataProvider::LiveShowDataProvider;

  void OnConnectionStatus(ConnectionStatus status) override {
    if (status == ConnectionStatus::kConnectFailed || status == ConnectionStatus::kConnectionEnded ||
        status == ConnectionStatus::kIdleTimeout) {
      m_linkLost.store(true);
    }
    LiveShowDataProvider::OnConnectionStatus(status);
  }
  bool LinkLost() const { return m_linkLost.load(); }

 private:
  std::atomic<bool> m_linkLost{false};
};

ProbeSession::ProbeSession(ProbeOptions options, std::string password, const StringTable& strings, FILE* out, FILE* err)
    : m_options(std::move(options)), m_password(std::move(password)), m_strings(strings), m_out(out), m_err(err) {}

ProbeSession::~ProbeSession() {
  std::fill(m_password.begin(), m_password.end(), '\0');
}

void ProbeSession::PrintLine(FILE* stream, const std::string& line) {
  LockGuard guard(m_outputLock);
  std::fwrite(line.data(), 1, line.size(), stream);
  std::fputc('\n', stream);
  std::fflush(stream);
}

void ProbeSession::Fail(const std::string& reason) {
  PrintLine(m_err, "corvina-probe: " + reason);
}

void ProbeSession::OnStatusText(std::u16string text) {
  if (!m_quiet.load()) {
    PrintLine(m_out, Utf16ToUtf8(text));
  }
}

void ProbeSession::OnLinkDown() {
  if (!m_quiet.load()) {
    PrintLine(m_out, "link-down");
  }
}

void ProbeSession::OnLoginRefused() {
  PrintLine(m_err, Utf16ToUtf8(m_strings.Load(str::kLoginFailed)));
}

void ProbeSession::Drain(DrainLimit limit) {
  const auto deadline = std::chrono::steady_clock::now() + kDrainBudget;
  FrameQueue& queue = m_queue;
  wire::SystemPacketFields fields;
  if (queue.GetSystemPacket(&fields)) {
    const bool changed = queue.IsStreamChanged();
    if (changed) {
      queue.ClearStreamChanged();
    }
    if (!m_described || changed || fields.width != m_lastDescription.width ||
        fields.height != m_lastDescription.height || fields.frameRate != m_lastDescription.frameRate ||
        fields.bitRate != m_lastDescription.bitRate) {
      m_described = true;
      m_anyDescription = true;
      m_lastDescription = fields;
      PrintLine(m_out, "stream: fps=" + std::to_string(fields.frameRate) + " size=" + std::to_string(fields.width) +
                           "x" + std::to_string(fields.height) + " bitrate=" + std::to_string(fields.bitRate / 1024) +
                           "kb");
      for (ProbeStreamObserver* observer : m_observers) {
        observer->OnStreamDescription(fields);
      }
    }
  }
  m_chunkBuffer.resize(VideoPlayer::kChunkBufferBytes);
  int32_t length = 0;
  uint32_t tag = 0;
  while (queue.PopChunk(m_chunkBuffer.data(), VideoPlayer::kChunkBufferBytes, &length, &tag) == 0) {
    ++m_chunks;
    m_bytes += static_cast<uint64_t>(length);
    for (ProbeStreamObserver* observer : m_observers) {
      observer->OnChunk(m_chunkBuffer.data(), length, tag);
    }
    if (limit == DrainLimit::kOneTurn && std::chrono::steady_clock::now() >= deadline) {
      break;
    }
  }
}

int ProbeSession::Run(const std::string& documentsFolder) {
  m_dump.SetDocumentsFolder(documentsFolder);
  m_queue.Clear();

  DataSource source(*this, m_strings, m_queue, &m_dump);
  Connect(source);
  std::string reason;
  const int outcome = AwaitLogin(source, &reason);
  if (outcome != kProbeOk) {
    EndConnection(source);
    Fail(reason);
    return outcome;
  }
  PrintServerInfo(source);
  RunUntilEnd(source);
  return Finish(source);
}

void ProbeSession::Connect(DataSource& source) {
  // The wire carries single-byte texts: each UTF-16 unit keeps its low 8 bits, as in the viewer.
  std::string user = NarrowLow8(Utf8ToUtf16(m_options.userName));
  std::string password = NarrowLow8(Utf8ToUtf16(m_password));
  source.OpenConnection(m_options.channel, m_options.server, m_options.port, user, password);
  std::fill(password.begin(), password.end(), '\0');
}

int ProbeSession::AwaitLogin(DataSource& source, std::string* reason) {
  // In slices, so that a failed connection ends the wait at once.
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(LiveShowDataProvider::kServerInfoTimeoutMs);
  while (std::chrono::steady_clock::now() < deadline) {
    if (source.WaitForServerInfo(kOutcomeSliceMs)) {
      return kProbeOk;
    }
    if (!source.IsLoginAccepted()) {
      *reason = "login refused";
      return kProbeLoginRefused;
    }
    if (source.LinkLost()) {
      *reason = "connection failed (" + m_options.server + ":" + std::to_string(m_options.port) + ")";
      return kProbeConnectionFailed;
    }
    if (m_stopRequested.load()) {
      *reason = "stopped before an answer came";
      return kProbeNoAnswer;
    }
  }
  *reason = "no answer in 30 s";
  return kProbeNoAnswer;
}

void ProbeSession::PrintServerInfo(DataSource& source) {
  wire::ServerInfoBlock info;
  source.GetServerInfo(info);
  m_acceptedInfo = info;
  PrintLine(m_out,
            "server-info: company=" + OneLine(info.CompanyId()) + " channels=" + std::to_string(info.ChannelCount()));
}

void ProbeSession::RunUntilEnd(DataSource& source) {
  const std::vector<Step> steps = TimedSteps(m_options);
  const auto start = std::chrono::steady_clock::now();
  const auto end = start + std::chrono::duration<double>(m_options.seconds);
  size_t next = 0;
  while (true) {
    const auto now = std::chrono::steady_clock::now();
    const double elapsed = std::chrono::duration<double>(now - start).count();
    for (; next < steps.size() && steps[next].atSeconds <= elapsed; ++next) {
      if (steps[next].isSwitch) {
        SwitchChannel(source, steps[next].value);
      } else {
        PressPtz(source, steps[next].value);
      }
    }
    Drain(DrainLimit::kOneTurn);
    if ((now >= end && next == steps.size()) || m_stopRequested.load()) {
      return;
    }
    std::this_thread::sleep_for(kPollInterval);
  }
}

void ProbeSession::SwitchChannel(DataSource& source, uint8_t channel) {
  // As the main window does on a channel change: the queue is emptied first, so the new stream's
  // description is found anew.
  Drain(DrainLimit::kOneTurn);
  m_queue.Clear();
  m_described = false;
  for (ProbeStreamObserver* observer : m_observers) {
    observer->OnStreamRestart();
  }
  source.SwitchChannel(0, channel);
}

void ProbeSession::PressPtz(DataSource& source, uint8_t command) {
  // As the pad does: a press stops first, then moves.
  source.SendPtzCommand(0);
  if (command != 0) {
    source.SendPtzCommand(command);
  }
}

int ProbeSession::Finish(DataSource& source) {
  EndConnection(source);
  Drain();
  for (ProbeStreamObserver* observer : m_observers) {
    observer->OnEnd();
  }
  PrintLine(m_out, "chunks: " + std::to_string(m_chunks) + " bytes: " + std::to_string(m_bytes));
  if (!m_anyDescription) {
    Fail("no stream description arrived");
    return kProbeNoStream;
  }
  return kProbeOk;
}

void ProbeSession::EndConnection(DataSource& source) {
  m_quiet.store(true);
  source.CloseConnection();
}
