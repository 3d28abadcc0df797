// corvina-probe: a command-line client of the agent protocol (see ProbeSession.h and --help).
#include <QLocale>
#include <QString>

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <string>

#include "foundation/ProgramDirectory.h"
#include "platform/DebugConsole.h"
#include "resources/LanguageFile.h"
#include "settings/UserFolders.h"
#include "tools/probe/ProbeFrameMd5.h"
#include "tools/probe/ProbeOptions.h"
#include "tools/probe/ProbeSession.h"
#include "tools/probe/ProbeStores.h"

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

  ProbeSession session(options, std::move(password), strings, stdout, stderr);
  ProbeFrameMd5 framemd5(stdout);
  if (options.framemd5) {
    session.AddObserver(&framemd5);
  }
  return session.Run(documents);
}
