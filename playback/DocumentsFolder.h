// The documents folder of the playback code, where the stream dump and the snapshots go. The
// playback code never decides where that is: the shell hands it the user's documents folder
// (settings/UserFolders.h), and without one nothing is written. This only makes the folder on an
// account that has none yet.
#pragma once

#include <string>

// Makes the folder and every missing parent (mode 0755 before the umask). True when the folder
// exists afterwards; false for an empty name.
bool MakeFolder(const std::string& folder);
