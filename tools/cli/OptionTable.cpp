/*
 * Splits option words, matches a name against a list of alternatives and lays out one option's
 * help text.
 */
#include "tools/cli/OptionTable.h"

#include <string_view>

namespace cli {

OptionWord SplitOptionWord(const std::string& word) {
  OptionWord split;
  const size_t equals = word.find('=');
  if (word.rfind("--", 0) == 0 && equals != std::string::npos) {
    split.name = word.substr(0, equals);
    split.value = word.substr(equals + 1);
    split.hasInlineValue = true;
  } else {
    split.name = word;
  }
  return split;
}

bool IsNameOf(const std::string& name, const char* names) {
  constexpr std::string_view kSeparator = ", ";
  std::string_view rest = names;
  while (true) {
    const size_t end = rest.find(kSeparator);
    // Without a further separator, end is npos and substr yields the whole remainder. For "-h,
    // --help" the first round compares "-h", the second "--help".
    if (rest.substr(0, end) == name) {
      return true;
    }
    if (end == std::string_view::npos) {
      return false;
    }
    rest.remove_prefix(end + kSeparator.size());
  }
}

std::string HelpRows(const char* name, const char* argument, const char* help, const HelpLayout& layout) {
  std::string rows = std::string("  ") + name;
  if (argument != nullptr) {
    rows += std::string(" ") + argument;
  }
  // The comparison is strict so that at least one blank precedes the help: at column 20, 19
  // characters get one blank, while 20 count as too long.
  if (rows.size() < layout.helpColumn) {
    rows.resize(layout.helpColumn, ' ');
  } else if (layout.longNameOnItsOwnLine) {
    rows += "\n" + std::string(layout.helpColumn, ' ');
  } else {
    rows += "  ";
  }
  for (const char* c = help; *c != '\0'; ++c) {
    rows += *c;
    if (*c == '\n') {
      rows.append(layout.helpColumn, ' ');
    }
  }
  return rows + "\n";
}

}  // namespace cli
