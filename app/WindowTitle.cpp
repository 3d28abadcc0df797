#include "app/WindowTitle.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "foundation/TextConversions.h"

namespace {

constexpr std::string_view kKey = "title";
constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";

// The length of a UTF-8 sequence that its lead byte announces; 0 for a byte that cannot lead one.
size_t SequenceLength(unsigned char lead) {
  if (lead < 0x80) {
    return 1;
  }
  if (lead >= 0xC2 && lead <= 0xDF) {
    return 2;
  }
  if (lead >= 0xE0 && lead <= 0xEF) {
    return 3;
  }
  if (lead >= 0xF0 && lead <= 0xF4) {
    return 4;
  }
  return 0;
}

// The bytes without a multi-byte sequence that the end cuts short.
std::string_view WithoutCutSequence(std::string_view bytes) {
  const size_t size = bytes.size();
  for (size_t back = 1; back <= 3 && back <= size; ++back) {
    const auto byte = static_cast<unsigned char>(bytes[size - back]);
    if ((byte & 0xC0) != 0x80) {
      const size_t length = SequenceLength(byte);
      return length > back ? bytes.substr(0, size - back) : bytes;
    }
  }
  return bytes;
}

}  // namespace

std::u16string TitleFromConfigBytes(std::string_view bytes) {
  bytes = bytes.substr(0, kConfigBytesRead);
  const size_t key = bytes.find(kKey);
  if (key == std::string_view::npos) {
    return kDefaultWindowTitle;
  }
  size_t at = key + kKey.size();
  while (at < bytes.size() && (bytes[at] == ' ' || bytes[at] == '=')) {
    ++at;
  }
  size_t end = at;
  while (end < bytes.size() && end - at < kTitleMaxBytes && bytes[end] != '\r' && bytes[end] != '\n' &&
         bytes[end] != '\0') {
    ++end;
  }
  const std::string_view value = bytes.substr(at, end - at);

  // The encoding is judged by the whole of what was read (a sequence cut by the end of the read
  // does not count against it). A UTF-8 value cut at 100 bytes loses its incomplete last
  // character.
  std::string_view text = bytes;
  if (text.substr(0, kUtf8Mark.size()) == kUtf8Mark) {
    text.remove_prefix(kUtf8Mark.size());
  }
  if (IsValidUtf8(WithoutCutSequence(text))) {
    return Utf8ToUtf16(WithoutCutSequence(value));
  }
  return Cp936ToUtf16(value);
}

std::u16string ReadWindowTitle(const std::string& programDirectory) {
  const std::string path = programDirectory + "/config.ini";
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    return kDefaultWindowTitle;
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return kDefaultWindowTitle;
  }
  char buffer[kConfigBytesRead] = {};
  size_t filled = 0;
  while (filled < sizeof buffer) {
    const ssize_t n = ::read(fd, buffer + filled, sizeof buffer - filled);
    if (n <= 0) {
      break;
    }
    filled += static_cast<size_t>(n);
  }
  ::close(fd);
  return TitleFromConfigBytes(std::string_view(buffer, filled));
}
