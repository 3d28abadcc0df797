// The user's documents folder, where snapshots and the stream dump go, as every program of the
// project takes it: Qt's documents location, that is the XDG_DOCUMENTS_DIR line of the user's
// $XDG_CONFIG_HOME/user-dirs.dirs (an environment variable of that name is not looked at), by
// default ~/Documents; made when absent. This is the one rule: the programs hand the folder to the
// playback code, which never looks for one itself. The settings file and the password key are
// found through UserConfigFolder() (RegistrySettings.h).
#pragma once

#include <string>

// The folder in UTF-8, made (with its parents) when it does not exist yet. Empty when there is no
// home folder to put it in. Any thread.
std::string UserDocumentsFolder();
