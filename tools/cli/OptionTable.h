// The command-line option table of the tools (agent-sim, corvina-probe): one list of options from
// which a tool makes both its parser and the rows of its --help text, so that an option is one
// entry and the help cannot forget it.
//
// The parse loops stay with the tools: how each treats a word without a value, an unknown name or
// a bad value is part of its own command line, and the two differ (see ParseOptions and
// ParseProbeOptions). What they share is here: the entry, the lookup by name, the "--name=value"
// split and the layout of the help rows.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace cli {

// One option of a table. Target is what the parser fills: the tool's options, or a parse state
// around them.
template <typename Target>
struct TableOption {
  // "--server"; an option known by several names lists them separated by ", " ("-h, --help").
  const char* name;
  // What the value is called in the help ("HOST"); null for an option without a value.
  const char* argument;
  // The help: one line, or several separated by '\n', each of which is placed at the help column.
  const char* help;
  // Stores the value; false with a message in *error when it is not valid.
  bool (*apply)(Target& target, const std::string& value, std::string* error);
};

// One word of the command line: "--name=value" split at its first '=', any other word (also
// "-h=x") all name.
struct OptionWord {
  std::string name;
  std::string value;
  bool hasInlineValue = false;
};
OptionWord SplitOptionWord(const std::string& word);

// True when name is one of names, a list separated by ", ".
bool IsNameOf(const std::string& name, const char* names);

// The first option of the table known by name, or null.
template <typename Target>
const TableOption<Target>* FindOption(const std::vector<TableOption<Target>>& table, const std::string& name) {
  for (const TableOption<Target>& option : table) {
    if (IsNameOf(name, option.name)) {
      return &option;
    }
  }
  return nullptr;
}

// Where the help rows put an option's help.
struct HelpLayout {
  // The help starts at this column; the names and the argument, two blanks in, stand before it.
  size_t helpColumn;
  // What follows names that reach the column: the help on a line of its own at the column (true),
  // or the help after two blanks on the same line (false).
  bool longNameOnItsOwnLine;
};

// The rows of one option, each ending in a line feed.
std::string HelpRows(const char* name, const char* argument, const char* help, const HelpLayout& layout);

// The rows of every option of the table, in its order.
template <typename Target>
std::string HelpRows(const std::vector<TableOption<Target>>& table, const HelpLayout& layout) {
  std::string rows;
  for (const TableOption<Target>& option : table) {
    rows += HelpRows(option.name, option.argument, option.help, layout);
  }
  return rows;
}

}  // namespace cli
