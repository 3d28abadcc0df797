// Reads arbitrary bytes as a record file and as a history list.
//  - A document that loads is walked through every element with the navigation operations, written
//    out, and read back: what the writer writes must load again and write out to the same bytes.
//    Then a record is added the way a save adds one, and the result must load again.
//  - The same bytes, taken as UTF-16 units, are loaded as a history list and built back: the built
//    list is the text up to its last ";" (or the whole text and ";" when it has none).
// Nothing may crash, hang, read outside its buffers or leak, however deep or broken the input.
#include <cstddef>
#include <cstdint>
#include <string>

#include "settings/rules/HistoryList.h"
#include "settings/rules/SettingsValues.h"
#include "settings/xml/XmlDocument.h"

namespace {

size_t g_sink = 0;

// Visits every element below the current level; the level is as before afterwards.
void Walk(XmlDocument& document) {
  while (document.FindElement()) {
    if (document.EnterElement()) {
      Walk(document);
      document.LeaveLevel();
      g_sink += document.ChildText().size();  // of its last child
    }
  }
}

void CheckRoundTrip(const XmlDocument& document) {
  std::string first;
  if (!document.Serialize(&first)) {
    return;  // its legacy encoding could not be opened for writing
  }
  XmlDocument again;
  if (!again.Parse(first)) {
    __builtin_trap();  // the writer wrote what the reader refuses
  }
  std::string second;
  if (!again.Serialize(&second) || second != first) {
    __builtin_trap();  // writing is not stable
  }
}

void FuzzDocument(const uint8_t* data, size_t size) {
  XmlDocument document;
  if (!document.Parse(std::string_view(reinterpret_cast<const char*>(data), size))) {
    return;
  }
  CheckRoundTrip(document);

  XmlDocument walked = document;
  Walk(walked);

  // Adding a record as a save does: after the last Record of the root.
  if (!document.FindElement() || !document.EnterElement()) {
    return;
  }
  while (document.FindElement("Record")) {
    if (document.FindChild("Name")) {
      g_sink += document.ChildText().size();
    }
  }
  document.LeaveLevel();
  if (document.AddChild("Record", "") && document.EnterElement()) {
    document.AddChild("Name", "a & <b>");
    document.AddChild("Ip+Port", "127.0.0.1:8000");
    document.AddChild("Password", "");
    document.SetChildText("sbx1:AAAA");  // as a save seals a clear-text password
  }
  CheckRoundTrip(document);
}

void FuzzHistoryList(const uint8_t* data, size_t size) {
  std::u16string text;
  for (size_t i = 0; i + 1 < size; i += 2) {
    text.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
  }
  const std::u16string built = BuildHistoryList(LoadHistoryList(text), u"");
  const size_t last = text.rfind(u';');
  const std::u16string expected = last != std::u16string::npos ? text.substr(0, last + 1)
                                  : text.empty()               ? text
                                                               : text + u";";
  if (built != expected) {
    __builtin_trap();
  }
  g_sink += LeadingDecimal(text) + DefaultChannelValue(text, size & 0xFF);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 20) {
    return 0;
  }
  FuzzDocument(data, size);
  FuzzHistoryList(data, size);
  return 0;
}
