// The user's documents folder, where the stream dump and the snapshots go. The shell hands the
// playback code the folder it wants (Qt's documents location); these are the fallbacks and the
// helper that makes the folder on an account that has none yet.
#pragma once

#include <string>

// $XDG_DOCUMENTS_DIR when set and not empty, else $HOME/Documents, else ./Documents.
std::string DefaultDocumentsFolder();

// Makes the folder and every missing parent (mode 0755 before the umask). True when the folder
// exists afterwards.
bool MakeFolder(const std::string& folder);
