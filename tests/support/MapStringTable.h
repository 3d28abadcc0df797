// A string table for tests: texts by number from a map; a number not in the map gives an empty
// text, as a language file that lacks it does. Fill it before other threads read it.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "platform/StringTable.h"

class MapStringTable : public StringTable {
 public:
  MapStringTable() = default;
  explicit MapStringTable(std::map<uint32_t, std::u16string> texts) : m_texts(std::move(texts)) {}

  void Set(uint32_t id, std::u16string text) { m_texts[id] = std::move(text); }

  std::u16string Load(uint32_t id) const override {
    const auto found = m_texts.find(id);
    return found == m_texts.end() ? std::u16string() : found->second;
  }

 private:
  std::map<uint32_t, std::u16string> m_texts;
};
