// The application's name as the user reads it: the main window's title when config.ini gives none,
// and the caption of a message box that brings none of its own.
#pragma once

inline constexpr char16_t kApplicationName[] = u"Corvina Player";
