// The main window's title, read from config.ini beside the program.
//
// The first 1024 bytes of the file are searched for the first "title" (letter case counts, at any
// place: "subtitle=x" matches too); spaces and '=' after it are skipped in any number and mix; the
// value runs to a CR, an LF, a zero byte or the end of the bytes read, at most 100 bytes. The file
// is UTF-8 when its bytes are valid UTF-8 (a byte-order mark is skipped), else code page 936. An
// empty value gives an empty title; a file that cannot be read, or holds no "title", gives the
// default.
//
// Any thread; the main window reads it once while it is set up.
#pragma once

#include <string>
#include <string_view>

#include "platform/ApplicationName.h"

inline constexpr const char16_t* kDefaultWindowTitle = kApplicationName;
inline constexpr size_t kConfigBytesRead = 1024;
inline constexpr size_t kTitleMaxBytes = 100;

// The title that the bytes read from config.ini give.
std::u16string TitleFromConfigBytes(std::string_view bytes);

// Reads <programDirectory>/config.ini. Only a plain file is read (a pipe or a device at that name
// gives the default at once).
std::u16string ReadWindowTitle(const std::string& programDirectory);
