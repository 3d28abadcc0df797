// The about box: dialog template 100 of the language file (its caption, its size in dialog units
// and its text) with an OK button. A plain dialog with no behaviour of its own.
#pragma once

#include <QDialog>

class LanguageFile;

class AboutBox final : public QDialog {
 public:
  AboutBox(QWidget* parent, const LanguageFile& language);
};
