#pragma once

#include <string>

// The folder of the running executable: /proc/self/exe cut at its last '/'. log.txt, config.ini,
// record.xml, the skins and the language files are found relative to it.
std::string ProgramDirectory();
