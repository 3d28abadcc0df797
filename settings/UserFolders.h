// The user's documents folder, where snapshots and the stream dump go, as every program of the
// project takes it: Qt's documents location (XDG_DOCUMENTS_DIR, the user's user-dirs.dirs, by
// default ~/Documents), made when absent. The settings file and the password key are found through
// UserConfigFolder() (RegistrySettings.h).
#pragma once

#include <string>

// The folder in UTF-8, made (with its parents) when it does not exist yet. Empty when there is no
// home folder to put it in. Any thread.
std::string UserDocumentsFolder();
