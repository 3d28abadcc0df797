// The settings dialog: server, port, user name, password, channel count and default channel, their
// history lists, the named server records, and a test login (the server check) before anything is
// stored. The main window runs it modally from its settings command and lends it its live data
// source and player, which the check reuses.
//
// UI thread; the check runs on a thread of its own.
#pragma once

#include <QDialog>

class LanguageFile;
class LiveShowDataProvider;
class VideoPlayer;

class CSettingsDialog final : public QDialog {
 public:
  // language gives the dialog template 129 and every text; it outlives the dialog.
  CSettingsDialog(QWidget* parent, const LanguageFile& language);
  ~CSettingsDialog() override;

  // Borrowed from the main window for the dialog's life; set before exec.
  void SetLiveDataSource(LiveShowDataProvider* source) { m_source = source; }
  void SetPlayer(VideoPlayer* player) { m_player = player; }

 private:
  const LanguageFile& m_language;
  LiveShowDataProvider* m_source = nullptr;
  VideoPlayer* m_player = nullptr;
};
