// The history lists of the settings dialog ("user_list", "server_list", "port_list"): a run of
// items, each followed by one ";" ("a;b;" holds 'a' and 'b'). Items stay in the order in which
// they were first saved; an item may be empty; nothing removes one.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// The text to store for one list: every item of the entry box's drop-down list in list order, each
// followed by ";", then the current text and ";" when it is not empty and no item equals it exactly
// (letter case counts). BuildHistoryList({u"abc"}, u"bc") is u"abc;bc;".
std::u16string BuildHistoryList(const std::vector<std::u16string>& items, std::u16string_view current);

// The items of a stored list, in order: every stretch that ends at a ";" is an item (an empty one
// too); text after the last ";" is ignored; a text without any ";" is one item, unless it is empty.
// u"a;b" gives {u"a"}, u";;" gives two empty items, u"" gives none.
std::vector<std::u16string> LoadHistoryList(std::u16string_view text);
