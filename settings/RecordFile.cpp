#include "settings/RecordFile.h"

#include <string>

#include "foundation/ProgramDirectory.h"
#include "settings/PasswordProtection.h"
#include "settings/xml/XmlDocument.h"

namespace {

constexpr char kRecord[] = "Record";
constexpr char kName[] = "Name";
constexpr char kKey[] = "Ip+Port";
constexpr char kUserName[] = "UserName";
constexpr char kPassword[] = "Password";
constexpr char kServer[] = "Server";
constexpr char kPort[] = "Port";
constexpr char kChannelCount[] = "ChannelCount";
constexpr char kDefaultChannel[] = "DefaultChannel";

// The UTF-8 of a text for the document; NUL characters cannot stand in the file and are dropped.
std::string ForDocument(QString text) {
  text.remove(QChar(0));
  return text.toStdString();
}

// The text of the current element's next child of that name; empty when there is none.
QString ChildTextOf(XmlDocument& document, const char* name) {
  return document.FindChild(name) ? QString::fromStdString(document.ChildText()) : QString();
}

// Loads the file and enters its root; false when it holds no document.
bool LoadAndEnterRoot(const QString& path, XmlDocument& document) {
  return document.Load(path.toStdString()) == XmlDocument::LoadStatus::kLoaded && document.FindElement() &&
         document.EnterElement();
}

// Seals every Password of the root's records that still holds a clear-text password, as an earlier
// version wrote it, so that no save leaves a password in clear in the file. The document stands
// before its root. A password that cannot be sealed (no key can be made) stays as it is.
void SealClearPasswords(XmlDocument& document) {
  if (!document.FindElement() || !document.EnterElement()) {
    return;
  }
  const PasswordProtection protection = PasswordProtection::ForCurrentUser();
  while (document.FindElement(kRecord)) {
    while (document.FindChild(kPassword)) {
      const QString stored = QString::fromStdString(document.ChildText());
      if (stored.isEmpty() || PasswordProtection::IsProtected(stored)) {
        continue;
      }
      const std::optional<QString> sealed = protection.Protect(stored);
      if (sealed) {
        document.SetChildText(ForDocument(*sealed));
      }
    }
  }
}

// Writes the document with its clear passwords sealed. The sealing walks a fresh reading of what
// would be written, which stands before its root wherever the document's own position is.
bool SaveSealed(const XmlDocument& document, const std::string& path) {
  std::string bytes;
  XmlDocument sealed;
  if (!document.Serialize(&bytes) || !sealed.Parse(bytes)) {
    return false;
  }
  SealClearPasswords(sealed);
  return sealed.Save(path);
}

}  // namespace

const char* DescribeRecordFileProblem(RecordFileProblem problem) {
  switch (problem) {
    case RecordFileProblem::kNone:
      return "no problem";
    case RecordFileProblem::kUnreadable:
      return "the record file exists but cannot be read; it was left as it is";
    case RecordFileProblem::kNotWellFormed:
      return "the record file is not a well-formed XML document; it was left as it is";
    case RecordFileProblem::kPasswordNotProtected:
      return "the password could not be protected (no key could be made); nothing was saved";
    case RecordFileProblem::kNotWritten:
      return "the record file could not be written; the old file was left as it is";
  }
  return "unknown problem";
}

QString RecordFile::BesideProgram() {
  return QString::fromStdString(ProgramDirectory()) + QLatin1Char('/') + QLatin1String(kFileName);
}

RecordFile::RecordFile(QString path) : m_path(std::move(path)) {}

QStringList RecordFile::ListRecordNames() const {
  QStringList names;
  XmlDocument document;
  if (!LoadAndEnterRoot(m_path, document)) {
    return names;
  }
  while (document.FindElement(kRecord)) {
    names.append(ChildTextOf(document, kName));
  }
  return names;
}

std::optional<ServerRecord> RecordFile::LoadRecord(const QString& name) const {
  XmlDocument document;
  if (!LoadAndEnterRoot(m_path, document)) {
    return std::nullopt;
  }
  std::optional<ServerRecord> found;
  while (document.FindElement(kRecord)) {
    const QString recordName = ChildTextOf(document, kName);
    if (recordName != name) {
      continue;
    }
    ServerRecord record;
    record.name = recordName;
    record.values.userName = ChildTextOf(document, kUserName).toStdU16String();
    record.values.password = ChildTextOf(document, kPassword).toStdU16String();
    record.values.server = ChildTextOf(document, kServer).toStdU16String();
    record.values.port = ChildTextOf(document, kPort).toStdU16String();
    record.values.channelCount = ChildTextOf(document, kChannelCount).toStdU16String();
    record.values.defaultChannel = ChildTextOf(document, kDefaultChannel).toStdU16String();
    found = record;
  }
  if (found) {
    const QString opened = PasswordProtection::ForCurrentUser()
                               .Open(QString::fromStdU16String(found->values.password))
                               .value_or(QString());
    found->values.password = opened.toStdU16String();
  }
  return found;
}

SaveResult RecordFile::SaveRecord(const ServerRecord& entered, const std::function<bool()>& confirmRemoval) const {
  const ConnectionValues& values = entered.values;
  const QString key =
      QString::fromStdU16String(values.server) + QLatin1Char(':') + QString::fromStdU16String(values.port);
  const QString name = entered.name.isEmpty() ? key : entered.name;
  const std::string path = m_path.toStdString();

  XmlDocument document;
  switch (document.Load(path)) {
    case XmlDocument::LoadStatus::kMissing:
    case XmlDocument::LoadStatus::kEmpty:
      document.AddElement(kNewRoot);
      document.AddChild(kRecord, "");
      break;
    case XmlDocument::LoadStatus::kUnreadable:
      return {SaveOutcome::kRefused, RecordFileProblem::kUnreadable};
    case XmlDocument::LoadStatus::kMalformed:
      return {SaveOutcome::kRefused, RecordFileProblem::kNotWellFormed};
    case XmlDocument::LoadStatus::kLoaded: {
      document.FindElement();
      document.EnterElement();
      while (document.FindElement(kRecord)) {
        if (ChildTextOf(document, kName) != name) {
          continue;
        }
        if (!confirmRemoval()) {
          return {SaveOutcome::kUnchanged, RecordFileProblem::kNone};
        }
        document.RemoveElement();
        if (!SaveSealed(document, path)) {
          return {SaveOutcome::kRefused, RecordFileProblem::kNotWritten};
        }
        return {SaveOutcome::kRemoved, RecordFileProblem::kNone};
      }
      // The last Record visited becomes the root's current child; the new one goes after it.
      document.LeaveLevel();
      document.AddChild(kRecord, "");
      break;
    }
  }

  const std::optional<QString> password =
      PasswordProtection::ForCurrentUser().Protect(QString::fromStdU16String(values.password));
  if (!password) {
    return {SaveOutcome::kRefused, RecordFileProblem::kPasswordNotProtected};
  }
  document.EnterElement();
  document.AddChild(kName, ForDocument(name));
  document.AddChild(kKey, ForDocument(key));
  document.AddChild(kUserName, ForDocument(QString::fromStdU16String(values.userName)));
  document.AddChild(kPassword, ForDocument(*password));
  document.AddChild(kServer, ForDocument(QString::fromStdU16String(values.server)));
  document.AddChild(kPort, ForDocument(QString::fromStdU16String(values.port)));
  document.AddChild(kChannelCount, ForDocument(QString::fromStdU16String(values.channelCount)));
  document.AddChild(kDefaultChannel, ForDocument(QString::fromStdU16String(values.defaultChannel)));
  if (!SaveSealed(document, path)) {
    return {SaveOutcome::kRefused, RecordFileProblem::kNotWritten};
  }
  return {SaveOutcome::kAdded, RecordFileProblem::kNone};
}
