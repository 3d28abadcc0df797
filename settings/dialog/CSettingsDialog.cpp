/*
 * Titles the dialog with its template's caption; when the language has no such template, the title
 * is not set here.
 */
#include "settings/dialog/CSettingsDialog.h"

#include "platform/StringIds.h"
#include "resources/LanguageFile.h"

CSettingsDialog::CSettingsDialog(QWidget* parent, const LanguageFile& language)
    : QDialog(parent), m_language(language) {
  if (const DialogTemplate* dialog = m_language.Dialog(str::kDialogSettings)) {
    setWindowTitle(QString::fromStdU16String(dialog->caption));
  }
}

CSettingsDialog::~CSettingsDialog() = default;
