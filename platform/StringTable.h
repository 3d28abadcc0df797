// The texts of the language in use, by number. A number the language does not provide gives an
// empty text. Implemented by the shell over the loaded language file; tests use a map.
#pragma once

#include <cstdint>
#include <string>

class StringTable {
 public:
  virtual ~StringTable() = default;
  // Any thread.
  virtual std::u16string Load(uint32_t id) const = 0;
};
