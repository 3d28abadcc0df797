// corvina-probe: a command-line client of the agent protocol (see ProbeSession.h and --help).
#include <QLocale>
#include <QString>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <string>

#include "foundation/ProgramDirectory.h"
#include "platform/DebugConsole.h"
#include "resources/LanguageFile.h"
#include "settings/UserFolders.h"
#include "tools/probe/DumpConversion.h"
#include "tools/probe/ProbeFrameMd5.h"
#include "tools/probe/ProbeOptions.h"
#include "tools/probe/ProbeRecord.h"
#include "tools/probe/ProbeSession.h"
#include "tools/probe/ProbeStores.h"

namespace {

// The session that SIGINT and SIGTERM stop while a recording runs.
std::atomic<ProbeSession*> g_stoppable{nullptr};

void StopOnSignal(int) {
  if (ProbeSession* session = g_stoppable.load()) {
    session->RequestStop();
  }
}

// Ctrl-C and SIGTERM end the run cleanly, so the recording gets finished; a second one (the
// handler is reset by the first) ends the program at once. A file size limit makes writes fail
// (and the recording end with that error) instead of killing the probe.
void StopRunOnSignals(ProbeSession* session) {
  g_stoppable.store(session);
  struct sigaction action {};
  action.sa_handler = StopOnSignal;
  action.sa_flags = SA_RESETHAND;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  std::signal(SIGXFSZ, SIG_IGN);
}

}  // namespace

int main(int argc, char** argv) {
  ProbeOptions options;
  std::string error;
  if (!ParseProbeOptions(argc, argv, &options, &error)) {
    std::fprintf(stderr, "corvina-probe: %s\n", error.c_str());
    return kProbeBadCommandLine;
  }
  if (options.help) {
    std::fputs(ProbeUsage().c_str(), stdout);
    return kProbeOk;
  }
  if (options.listRecords) {
    for (const std::string& name : ProbeRecordNames()) {
      std::printf("%s\n", name.c_str());
    }
    return kProbeOk;
  }
  if (!options.convertDumpFrom.empty()) {
    std::signal(SIGXFSZ, SIG_IGN);
    return ConvertDump(options.convertDumpFrom, options.convertDumpTo, stdout, stderr);
  }

  std::string password;
  if (options.passwordFromStdin) {
    std::getline(std::cin, password);
    if (!password.empty() && password.back() == '\r') {
      password.pop_back();
    }
  }
  if (!TakeConnectionFromStores(&options, &password, &error)) {
    std::fprintf(stderr, "corvina-probe: %s\n", error.c_str());
    return kProbeBadCommandLine;
  }

  // The texts of the user's language, from the language file beside the program.
  LanguageFile strings;
  if (!strings.OpenForLocale(QString::fromStdString(ProgramDirectory()), QLocale::system(), &error)) {
    std::fprintf(stderr, "corvina-probe: no language file: %s\n", error.c_str());
    std::fill(password.begin(), password.end(), '\0');
    return kProbeNoLanguageFile;
  }

  // The user's documents folder as the viewer takes it.
  const std::string documents = !options.documentsFolder.empty() ? options.documentsFolder : UserDocumentsFolder();

  // The probe's own lines are its output; the viewer's debug-console lines would only repeat them.
  SetDebugConsoleWriter({});

  // --save-settings stores the password once the login is accepted; otherwise the session alone
  // holds it.
  std::string savedPassword = options.saveSettings ? password : std::string();
  struct Wiper {
    std::string& text;
    ~Wiper() { std::fill(text.begin(), text.end(), '\0'); }
  } wiper{savedPassword};
  ProbeSession session(options, std::move(password), strings, stdout, stderr);
  ProbeFrameMd5 framemd5(stdout);
  if (options.framemd5) {
    session.AddObserver(&framemd5);
  }
  ProbeRecord record(stdout, stderr, [&session] { session.RequestStop(); });
  const bool recording = !options.recordFile.empty();
  if (recording) {
    // Before the connection: a recording that cannot be made is not waited for.
    if (!record.Open(options.recordFile, &error)) {
      std::fprintf(stderr, "corvina-probe: %s\n", error.c_str());
      return kProbeRecordFailed;
    }
    session.AddObserver(&record);
    StopRunOnSignals(&session);
  }
  int status = session.Run(documents);
  g_stoppable.store(nullptr);
  if (options.saveSettings && session.AcceptedServerInfo()) {
    const wire::ServerInfoBlock& info = *session.AcceptedServerInfo();
    if (SaveConnectionToSettings(options, savedPassword, info.CompanyId(), info.ChannelCount(), &error)) {
      std::printf("settings saved\n");
    } else {
      std::fprintf(stderr, "corvina-probe: %s\n", error.c_str());
      if (status == kProbeOk) {
        status = kProbeSettingsNotSaved;
      }
    }
  }
  if (recording && !record.Written() && !record.Error().empty()) {
    std::fprintf(stderr, "corvina-probe: %s\n", record.Error().c_str());
    if (status == kProbeOk) {
      status = kProbeRecordFailed;
    }
  }
  return status;
}
