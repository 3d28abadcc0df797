/*
 * Joins history items into one text with a ";" after each and splits such a text again, so items
 * that hold no ";" themselves come back unchanged and in order.
 */
#include "settings/rules/HistoryList.h"

#include <algorithm>

std::u16string BuildHistoryList(const std::vector<std::u16string>& items, std::u16string_view current) {
  std::u16string list;
  for (const std::u16string& item : items) {
    list.append(item);
    list.push_back(u';');
  }
  if (!current.empty() && std::find(items.begin(), items.end(), current) == items.end()) {
    list.append(current);
    list.push_back(u';');
  }
  return list;
}

std::vector<std::u16string> LoadHistoryList(std::u16string_view text) {
  std::vector<std::u16string> items;
  size_t start = 0;
  size_t semicolon = 0;
  while ((semicolon = text.find(u';', start)) != std::u16string_view::npos) {
    items.emplace_back(text.substr(start, semicolon - start));
    start = semicolon + 1;
  }
  // A found ";" moves start to at least 1, so 0 here means that there was none.
  if (start == 0 && !text.empty()) {
    items.emplace_back(text);
  }
  return items;
}
