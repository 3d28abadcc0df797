#include "session/ServerCheck.h"

#include <pthread.h>

#include <algorithm>
#include <utility>

#include "foundation/TextConversions.h"
#include "platform/StringIds.h"
#include "playback/VideoPlayer.h"
#include "session/LiveShowDataProvider.h"
#include "settings/rules/SettingsValues.h"

namespace {

// Overwrites a text that held a password before it is freed.
template <typename Text>
void Wipe(Text& text) {
  std::fill(text.begin(), text.end(), typename Text::value_type{});
  text.clear();
}

}  // namespace

ServerCheck::ServerCheck(LiveShowDataProvider* source, VideoPlayer* player, SessionObserver& dialog)
    : m_source(source), m_player(player), m_dialog(dialog) {}

ServerCheck::~ServerCheck() {
  RequestStop();
  Join();
}

uint32_t ServerCheck::FailureMessage(const CheckResult& result) {
  switch (result.connectFailure) {
    case ConnectFailure::kRefused:
      return str::kCheckRefused;
    case ConnectFailure::kNoSuchHost:
      return str::kCheckNoSuchHost;
    case ConnectFailure::kNoAnswer:
      return str::kCheckNoAnswer;
    case ConnectFailure::kOther:
      return str::kCheckCannotConnect;
    case ConnectFailure::kNone:
      break;
  }
  return result.loginFailed ? str::kLoginFailedOrNoAnswer : str::kWrongCompany;
}

bool ServerCheck::Start(Entries entries) {
  {
    LockGuard guard(m_lock);
    if (!m_finished) {
      return false;
    }
  }
  // The thread of the previous check has posted its outcome: it only returns now.
  Join();
  {
    LockGuard guard(m_lock);
    m_finished = false;
  }
  m_thread = std::jthread(
      [this, entries = std::move(entries)](std::stop_token stop) mutable { Run(std::move(stop), std::move(entries)); });
  return true;
}

void ServerCheck::RequestStop() {
  // Under the lock, so that the thread either has posted already or sees the stop before it posts.
  LockGuard guard(m_lock);
  if (m_thread.joinable()) {
    m_thread.request_stop();
  }
}

bool ServerCheck::IsFinished() const {
  LockGuard guard(m_lock);
  return m_finished;
}

bool ServerCheck::NotifyWhenFinished(std::function<void()> wake) {
  LockGuard guard(m_lock);
  if (m_finished) {
    m_wake = nullptr;
    return false;
  }
  m_wake = std::move(wake);
  return true;
}

void ServerCheck::Join() {
  if (m_thread.joinable()) {
    m_thread.join();
  }
}

void ServerCheck::Finish(const std::stop_token& stop, const CheckResult* result) {
  LockGuard guard(m_lock);
  if (result != nullptr && !stop.stop_requested()) {
    m_dialog.OnCheckFinished(*result);
  }
  m_finished = true;
  // Under the lock, so that an owner that takes its wake back knows it will not run afterwards.
  if (m_wake) {
    m_wake();
    m_wake = nullptr;
  }
}

void ServerCheck::Run(std::stop_token stop, Entries entries) {
  pthread_setname_np(pthread_self(), "check");
  if (m_source == nullptr || m_player == nullptr) {
    Wipe(entries.password);
    Finish(stop, nullptr);
    return;
  }
  LiveShowDataProvider& source = *m_source;

  // Closing the old session reports no lost link, and the test login reports none of its own: no
  // failure here starts a reconnect of the main window, whose login would then pass for the
  // check's.
  source.CloseConnection();
  m_player->Reset();

  CheckResult result;
  result.channel = ChannelOf(entries.defaultChannelIndex);
  const uint16_t port = PortOf(LeadingDecimal(entries.port));
  bool answered = false;
  if (!stop.stop_requested()) {
    std::string userName = NarrowLow8(entries.userName);
    std::string password = NarrowLow8(entries.password);
    source.OpenConnection(result.channel, NarrowLow8(entries.server), port, userName, password,
                          LiveShowDataProvider::LoginKind::kTest);
    Wipe(password);
    answered = source.WaitForServerInfo(LiveShowDataProvider::kServerInfoTimeoutMs, stop);
  }
  Wipe(entries.password);

  if (answered) {
    source.GetServerInfo(result.info);
    result.loginFailed = false;
    result.succeeded = IsExpectedCompany(result.info.CompanyId());
  } else {
    // A login that never reached the server did not fail as a login: the connection says why.
    result.connectFailure = source.ConnectionProblem();
    result.loginFailed = result.connectFailure == ConnectFailure::kNone;
  }
  Finish(stop, &result);
}
