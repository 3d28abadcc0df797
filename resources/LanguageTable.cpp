/*
 * Turns the tab-separated source text into two maps, one of strings and one of dialogs, and looks
 * entries up by id. Parse checks the encoding, then takes each line through SplitFields,
 * ParseNumber and Unescape before converting its texts to UTF-16. Escapes are resolved only after
 * the split, so an escaped tab never separates fields. The first bad line empties both maps, so a
 * caller gets a whole table or none.
 */
#include "resources/LanguageTable.h"

#include <charconv>
#include <vector>

#include "foundation/TextConversions.h"

namespace {

// Keeps empty fields: two tabs in a row give an empty one between them, and a line without a tab
// gives one field. The views point into the caller's buffer and are valid only as long as it is.
std::vector<std::string_view> SplitFields(std::string_view line) {
  std::vector<std::string_view> fields;
  size_t start = 0;
  while (true) {
    const size_t tab = line.find('\t', start);
    if (tab == std::string_view::npos) {
      fields.push_back(line.substr(start));
      return fields;
    }
    fields.push_back(line.substr(start, tab - start));
    start = tab + 1;
  }
}

bool ParseNumber(std::string_view text, int64_t max, int64_t* value) {
  int64_t number = 0;
  const auto [end, problem] = std::from_chars(text.data(), text.data() + text.size(), number);
  // from_chars stops at the first character that does not fit, so the end check is what rejects
  // "12x". Empty text and overflow arrive as a problem; *value is written only on success.
  if (problem != std::errc() || end != text.data() + text.size() || number < 0 || number > max) {
    return false;
  }
  *value = number;
  return true;
}

constexpr int64_t kMaxId = 65535;
constexpr int64_t kMaxDialogUnits = 10000;

}  // namespace

std::string LanguageTable::Unescape(std::string_view field) {
  // The size check keeps a lone quote from counting as both the opening and the closing one.
  if (field.size() >= 2 && field.front() == '"' && field.back() == '"') {
    field = field.substr(1, field.size() - 2);
  }
  std::string text;
  text.reserve(field.size());
  for (size_t i = 0; i < field.size(); ++i) {
    // A backslash at the very end has nothing to escape and is kept as it is.
    if (field[i] != '\\' || i + 1 == field.size()) {
      text.push_back(field[i]);
      continue;
    }
    const char next = field[++i];
    switch (next) {
      case 'n':
        text.push_back('\n');
        break;
      case 't':
        text.push_back('\t');
        break;
      case '"':
        text.push_back('"');
        break;
      case '\\':
        text.push_back('\\');
        break;
      default:
        // Not an escape: both characters stay.
        text.push_back('\\');
        text.push_back(next);
        break;
    }
  }
  return text;
}

bool LanguageTable::Parse(std::string_view utf8, std::string* error) {
  // Cleared before anything is read, so parsing empty input succeeds and leaves an empty table;
  // LanguageFile::Close relies on this.
  m_strings.clear();
  m_dialogs.clear();
  if (utf8.substr(0, 3) == "\xEF\xBB\xBF") {
    utf8.remove_prefix(3);
  }
  auto fail = [&](int lineNumber, const std::string& what) {
    m_strings.clear();
    m_dialogs.clear();
    if (error != nullptr) {
      *error = "line " + std::to_string(lineNumber) + ": " + what;
    }
    return false;
  };
  if (!IsValidUtf8(utf8)) {
    return fail(0, "the table is not UTF-8");
  }

  int lineNumber = 0;
  size_t start = 0;
  while (start < utf8.size()) {
    size_t end = utf8.find('\n', start);
    if (end == std::string_view::npos) {
      end = utf8.size();
    }
    std::string_view line = utf8.substr(start, end - start);
    // For a last line without a line break, end is the size, so start lands one past it and the
    // loop ends.
    start = end + 1;
    // Counted before comments and empty lines are skipped, so the number in a message matches the
    // line in the file.
    ++lineNumber;
    if (!line.empty() && line.back() == '\r') {
      line.remove_suffix(1);
    }
    if (line.empty() || line.front() == '#') {
      continue;
    }
    const std::vector<std::string_view> fields = SplitFields(line);
    int64_t id = 0;
    // The field count is tested first, because fields[1] may not exist.
    if (fields.size() < 3 || !ParseNumber(fields[1], kMaxId, &id)) {
      return fail(lineNumber, "expected <kind> <id> <text>, separated by tabs");
    }
    const uint32_t key = static_cast<uint32_t>(id);
    if (fields[0] == "string") {
      if (fields.size() != 3) {
        return fail(lineNumber, "a string has exactly three fields");
      }
      // emplace leaves an existing entry alone and reports false, which exposes the duplicate.
      // Dialogs have their own map, so a string and a dialog may share an id.
      if (!m_strings.emplace(key, Utf8ToUtf16(Unescape(fields[2]))).second) {
        return fail(lineNumber, "string " + std::to_string(id) + " is given twice");
      }
    } else if (fields[0] == "dialog") {
      if (fields.size() != 4 && fields.size() != 5) {
        return fail(lineNumber, "a dialog has a caption, a size and an optional text");
      }
      DialogTemplate dialog;
      dialog.caption = Utf8ToUtf16(Unescape(fields[2]));
      const std::string_view size = fields[3];
      const size_t x = size.find('x');
      int64_t width = 0;
      int64_t height = 0;
      // "200x100" splits at the first x into 200 and 100. "200x" fails on the empty height,
      // "200x100x5" because "100x5" is not a number, and "0x50" on the zero width.
      if (x == std::string_view::npos || !ParseNumber(size.substr(0, x), kMaxDialogUnits, &width) ||
          !ParseNumber(size.substr(x + 1), kMaxDialogUnits, &height) || width == 0 || height == 0) {
        return fail(lineNumber, "a dialog size is <width>x<height>");
      }
      dialog.width = static_cast<int32_t>(width);
      dialog.height = static_cast<int32_t>(height);
      if (fields.size() == 5) {
        dialog.text = Utf8ToUtf16(Unescape(fields[4]));
      }
      if (!m_dialogs.emplace(key, std::move(dialog)).second) {
        return fail(lineNumber, "dialog " + std::to_string(id) + " is given twice");
      }
    } else {
      return fail(lineNumber, "unknown kind '" + std::string(fields[0]) + "'");
    }
  }
  return true;
}

std::u16string LanguageTable::String(uint32_t id) const {
  const auto found = m_strings.find(id);
  return found == m_strings.end() ? std::u16string() : found->second;
}

const DialogTemplate* LanguageTable::Dialog(uint32_t id) const {
  const auto found = m_dialogs.find(id);
  // The pointer refers into the map, so it is valid only until the next Parse or the end of the
  // table.
  return found == m_dialogs.end() ? nullptr : &found->second;
}
