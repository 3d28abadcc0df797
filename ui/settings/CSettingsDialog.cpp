#include "ui/settings/CSettingsDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEventLoop>
#include <QGuiApplication>
#include <QLocale>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>

#include "platform/MessageBoxStyle.h"
#include "platform/StringIds.h"
#include "platform/qt/QtConversions.h"
#include "platform/qt/QtMessageBox.h"
#include "resources/LanguageFile.h"
#include "session/ServerCheck.h"
#include "session/ViewerSession.h"
#include "settings/RecordFile.h"
#include "settings/rules/SettingsValues.h"
#include "ui/settings/DialogSettings.h"
#include "ui/settings/SettingsForm.h"
#include "ui/settings/SettingsRecords.h"

namespace {

// The label column is the narrow one when the device's language is Chinese: any zh locale, as the
// language file is chosen from the same locale.
bool IsChineseLocale() {
  return QLocale().language() == QLocale::Chinese;
}

// Where the dialog sits: over the window it is opened over (the main window covers the device
// screen), else over the primary screen.
QRect CoveredArea(const QWidget* parent) {
  if (parent != nullptr) {
    return parent->window()->geometry();
  }
  const QScreen* screen = QGuiApplication::primaryScreen();
  return screen != nullptr ? screen->geometry() : QRect(0, 0, 240, 320);
}

}  // namespace

CSettingsDialog::CSettingsDialog(QWidget* parent, const LanguageFile& language)
    : QDialog(parent),
      m_language(language),
      m_gate(this),
      m_checkEvents(m_gate, GateSessionObserver::Handlers{
                                {}, {}, {}, {}, {}, [this](const CheckResult& result) { OnCheckFinished(result); }}) {
  if (const DialogTemplate* dialog = m_language.Dialog(str::kDialogSettings)) {
    setWindowTitle(QString::fromStdU16String(dialog->caption));
  }
  // The handheld's full-screen dialog: the same place and size as the main window, and its font.
  Qt::WindowFlags flags = Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint;
  if (parent != nullptr) {
    setFont(parent->window()->font());
    if (parent->window()->windowFlags().testFlag(Qt::FramelessWindowHint)) {
      flags |= Qt::FramelessWindowHint;
    }
  }
  setWindowFlags(flags);
  const QRect area = CoveredArea(parent);
  setGeometry(area);
  setFixedSize(area.size());

  m_form = std::make_unique<SettingsForm>(*this, m_language);
  m_records = std::make_unique<SettingsRecords>(*this, *m_form, m_language);
  UpdateLayout();

  m_form->records->SetDropDownHandler([this] { m_records->OnDropDown(); });
  connect(m_form->records, &QComboBox::activated, this, [this](int index) { m_records->OnRecordChosen(index); });
  connect(m_form->channelCounts, &QComboBox::activated, this, [this](int) { OnChannelCountChosen(); });
  connect(m_form->saveRecord, &QCheckBox::clicked, this, [this](bool checked) { m_records->OnSaveClicked(checked); });
  connect(m_form->check, &QPushButton::clicked, this, [this] { OnCheck(); });
  connect(m_form->cancel, &QPushButton::clicked, this, [this] { reject(); });

  LoadSettings();
  UpdateCheckButton();
  // The first focus, once the dialog is shown: the first box a user types into.
  m_form->userNames->setFocus(Qt::OtherFocusReason);
}

CSettingsDialog::~CSettingsDialog() {
  m_gate.Close();
  StopCheck();
}

void CSettingsDialog::SetSession(ViewerSession* session) {
  m_session = session;
  UpdateCheckButton();
}

void CSettingsDialog::SetProgramDirectory(const QString& directory) {
  m_records->SetRecordFile(directory + QLatin1Char('/') + QLatin1String(RecordFile::kFileName));
}

QString CSettingsDialog::RecordFilePath() const {
  return m_records->RecordFilePath();
}

void CSettingsDialog::UpdateCheckButton() {
  const bool checking = m_state == State::kChecking;
  m_form->check->setText(Text(m_language, checking ? str::kCheckTesting : str::kCheckButton));
  m_form->check->setEnabled(m_state == State::kEditing && m_session != nullptr && m_session->HasPlayer());
}

void CSettingsDialog::UpdateLayout() {
  const int screenWidth = width();
  m_layout = SettingsDialogLayout::Compute(screenWidth, height(), CaptionMetrics::ForScreenWidth(screenWidth),
                                           IsChineseLocale());
  m_form->ApplyLayout(m_layout);
}

void CSettingsDialog::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  UpdateLayout();
}

void CSettingsDialog::LoadSettings() {
  DialogSettings settings = DialogSettings::Read();
  SettingsForm& form = *m_form;
  form.SetTexts(settings.stored);
  settings.stored.WipePassword();
  SettingsForm::AddItems(*form.servers, settings.serverList);
  SettingsForm::AddItems(*form.userNames, settings.userList);
  SettingsForm::AddItems(*form.ports, settings.portList);
  m_channelCount = LeadingDecimal(settings.stored.channelCount);

  // The box shows the count the server reported, even one it does not offer; the default channel
  // is "TEST", or the first channel when "TEST" lies beyond the list (or says none).
  form.ShowChannelCount(m_channelCount);
  form.FillDefaultChannels(m_channelCount);
  form.SelectDefaultChannel(static_cast<uint32_t>(settings.stored.DefaultChannelIndex()));
  form.UpdateData(false);
}

void CSettingsDialog::OnChannelCountChosen() {
  const uint32_t count = LeadingDecimal(m_form->channelCounts->currentText().toStdU16String());
  m_form->FillDefaultChannels(count);
}

void CSettingsDialog::OnCheck() {
  if (m_state != State::kEditing || m_session == nullptr || !m_session->HasPlayer()) {
    return;
  }
  SettingsForm& form = *m_form;
  form.UpdateData(true);
  // Taken here, on the UI thread: the session's thread never asks a widget. The default-channel list
  // always has a selection (SettingsForm::FillDefaultChannels).
  if (!m_session->StartCheck(form.Values(), m_checkEvents)) {
    return;
  }
  m_state = State::kChecking;
  UpdateCheckButton();
}

void CSettingsDialog::OnCheckFinished(const CheckResult& result) {
  if (m_state != State::kChecking) {
    return;  // a result that came after Cancel is dropped
  }
  if (result.succeeded) {
    OnCheckSucceeded(result);
  } else {
    OnCheckFailed(result);
  }
}

void CSettingsDialog::OnCheckSucceeded(const CheckResult& result) {
  SettingsForm& form = *m_form;
  m_channelCount = result.info.ChannelCount();

  CheckedSettings checked;
  checked.values = form.Values();
  // The count the server reported, whatever the box shows.
  checked.values.channelCount = PortText(m_channelCount);
  checked.userItems = SettingsForm::ItemsOf(*form.userNames);
  checked.serverItems = SettingsForm::ItemsOf(*form.servers);
  checked.portItems = SettingsForm::ItemsOf(*form.ports);
  // A store that cannot keep the password must not pass for success: the next connection would
  // log in without it. The password is tried first, so that such a store changes nothing.
  if (!checked.CanStorePassword() || !checked.Write()) {
    ShowMessage(str::kSettingsNotStored, mb::kOk | mb::kIconWarning);
    if (m_state == State::kChecking) {
      m_state = State::kEditing;
      UpdateCheckButton();
      form.UpdateData(false);
    }
    return;
  }

  // The tested session becomes the main window's. Its stream started while video was not
  // accepted, so its VideoStart was dropped and every later chunk would be too: asking for the
  // tested channel again, with the queue emptied, makes the server start the stream afresh at an
  // IDR picture.
  m_session->AdoptTestedSession(result.channel);

  m_state = State::kClosed;
  form.UpdateData(true);
  QDialog::done(QDialog::Accepted);
}

void CSettingsDialog::OnCheckFailed(const CheckResult& result) {
  ShowMessage(ServerCheck::FailureMessage(result), mb::kOk);
  // The check failed, however the message was closed.
  m_channelCount = 0;
  WriteFailedCheck();
  if (m_state == State::kChecking) {
    m_state = State::kEditing;
    UpdateCheckButton();
    m_form->UpdateData(false);
  }
}

int CSettingsDialog::ShowMessage(uint32_t stringId, uint32_t style) {
  return ShowMessageBox(this, Text(m_language, stringId), QString(), style);
}

void CSettingsDialog::StopCheck() {
  if (m_session == nullptr) {
    return;
  }
  m_session->RequestCheckStop();
  // The thread may be closing a session whose network thread waits for the main window: the UI
  // thread serves its calls while it waits here, but no user input reaches the windows.
  QEventLoop loop;
  if (m_session->NotifyWhenCheckFinished([&loop] {
        QMetaObject::invokeMethod(
            &loop, [&loop] { loop.quit(); }, Qt::QueuedConnection);
      })) {
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    m_session->NotifyWhenCheckFinished({});
  }
}

void CSettingsDialog::done(int result) {
  if (result == QDialog::Accepted) {
    if (m_state == State::kClosed && !m_cancelling) {
      QDialog::done(result);
    }
    return;
  }
  // Cancel, however it was asked for; once.
  if (m_cancelling) {
    return;
  }
  m_cancelling = true;
  m_state = State::kClosed;
  StopCheck();
  QDialog::done(result);
}

void CSettingsDialog::accept() {
  // Only a successful check ends the dialog with OK.
}
