/*
 * Builds the whole dialog in its constructor: the label and the connected OK button come first,
 * then the language file's template supplies title, text and size.
 */
#include "ui/AboutBox.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QVBoxLayout>

#include "platform/StringIds.h"
#include "resources/LanguageFile.h"

AboutBox::AboutBox(QWidget* parent, const LanguageFile& language) : QDialog(parent) {
  auto* layout = new QVBoxLayout(this);
  auto* text = new QLabel(this);
  text->setAlignment(Qt::AlignCenter);
  text->setWordWrap(true);
  layout->addWidget(text, 1);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  layout->addWidget(buttons);

  const DialogTemplate* dialog = language.Dialog(str::kDialogAbout);
  // Without a template the box stays untitled and blank, yet OK still closes it.
  if (dialog == nullptr) {
    return;
  }
  setWindowTitle(QString::fromStdU16String(dialog->caption));
  text->setText(QString::fromStdU16String(dialog->text));
  // Dialog units: a quarter of the font's average character width across, an eighth of its
  // height down.
  const QFontMetrics metrics(font());
  // Multiplying before dividing keeps precision: 150 units at 7 pixels give 1050 / 4 = 262,
  // whereas 7 / 4 first would give 150.
  resize(dialog->width * metrics.averageCharWidth() / 4, dialog->height * metrics.height() / 8);
}
