// The texts and dialog templates of one language, read from its source table (the form of
// resources/strings/*.tsv, UTF-8):
//
//   string <id> <text>
//   dialog <id> <caption> <width>x<height> [<body text>]
//
// Fields are separated by one tab. A text may be put in double quotes to keep spaces at its ends;
// the escapes \n, \t, \" and \\ stand for a line break, a tab, a quote and a backslash. Lines
// starting with '#' and empty lines are ignored; a UTF-8 byte-order mark is skipped.
//
// Not thread-safe while Parse runs; afterwards any thread may read it.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

struct DialogTemplate {
  std::u16string caption;
  int32_t width = 0;    // dialog units
  int32_t height = 0;   // dialog units
  std::u16string text;  // what a plain dialog shows (the about box); usually empty
};

class LanguageTable {
 public:
  // Replaces the content with the table in utf8. A malformed line (unknown kind, bad number, bad
  // size, missing field, an id given twice) makes the whole table invalid: returns false with a
  // message naming the line in *error, and the table is left empty.
  bool Parse(std::string_view utf8, std::string* error);

  // The text of that number; empty when the table has none.
  std::u16string String(uint32_t id) const;
  bool HasString(uint32_t id) const { return m_strings.count(id) != 0; }
  // The template of that number, or null.
  const DialogTemplate* Dialog(uint32_t id) const;

  size_t StringCount() const { return m_strings.size(); }
  size_t DialogCount() const { return m_dialogs.size(); }

  // The text of a field with its quotes and escapes resolved (exposed for tests).
  static std::string Unescape(std::string_view field);

 private:
  std::map<uint32_t, std::u16string> m_strings;
  std::map<uint32_t, DialogTemplate> m_dialogs;
};
