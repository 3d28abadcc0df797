// The viewer's own settings: what the desktop viewer adds to the handheld's (stay reconnecting, the
// stream dump switched off, and what later windows remember). They live under a key of their own,
// "software\velmora\corvina-player" ($XDG_CONFIG_HOME/velmora/corvina-player.ini), so that the
// settings in use (reg::kSettingsKey) keep exactly the values the design gives them and a file
// written by this viewer still reads the same in any other.
//
// Reads and writes go through the same routines as the settings in use (RegistrySettings.h): one
// QSettings object per call, any thread, a failed read leaving the caller's default.
#pragma once

#include <QString>

#include <cstdint>

namespace viewer {

inline constexpr char kViewerKey[] = "software\\velmora\\corvina-player";

// 1: after the ten automatic reconnects, go on trying at the slowest pace without a budget.
inline constexpr char kKeepReconnecting[] = "keep_reconnecting";
// 0: append nothing to the stream dump (videodata.264); 1, the default: record every chunk.
inline constexpr char kStreamDump[] = "stream_dump";
// 1: the live figures on the picture (the I key, "Live figures" in the context menu); 0, the
// default: off.
inline constexpr char kLiveFigures[] = "live_figures";
// The desktop window: its client area when it was last not maximised or full screen, as text
// "WIDTHxHEIGHT+LEFT+TOP" (WindowPlacement), and 1 when it was maximised.
inline constexpr char kWindowGeometry[] = "window_geometry";
inline constexpr char kWindowMaximized[] = "window_maximized";
// The desktop window's picture: 1 stretches it over the whole video area; 0, the default, keeps
// its proportions.
inline constexpr char kPictureFill[] = "picture_fill";
// The video area's layout: the side of its grid of cameras, 1 (the default: one picture), 2, 3 or
// 4; anything else is read as 1.
inline constexpr char kGridLayout[] = "grid_layout";

}  // namespace viewer

// The value of a viewer setting taken as a flag (any number other than 0 is set); fallback when it
// is absent or unreadable.
bool ReadViewerFlag(const char* name, bool fallback);
// Stores a flag as 1 or 0, making the file when it is missing. False when it could not be stored.
bool WriteViewerFlag(const char* name, bool value);
// A number, as above.
uint32_t ReadViewerNumber(const char* name, uint32_t fallback);
bool WriteViewerNumber(const char* name, uint32_t value);
// A text, as above (at most reg::kMaxTextChars characters).
QString ReadViewerText(const char* name, const QString& fallback);
bool WriteViewerText(const char* name, const QString& value);
