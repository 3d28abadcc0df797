// The viewer's own stores as the probe's source of a connection: the settings in use (the INI file
// in the user's config folder) and the server records in record.xml beside the program. Called on
// the probe's main thread before its session starts. Nothing here prints a password.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/probe/ProbeOptions.h"

// --list-records: the names of the records in record.xml beside the program, in file order; none
// when the file is missing or cannot be read.
std::vector<std::string> ProbeRecordNames();

// --use-settings: server, port, user name and password as a connection start of the viewer reads
// them (the server 127.0.0.1 when none is stored, port 0 when none is stored). --server-record NAME:
// user name, password, server and port of the last record of that name. Either replaces
// options->server, options->port, options->userName and *password. False with a one-line message
// in *error when both are asked for or no record has the name; true and no change when neither is.
bool TakeConnectionFromStores(ProbeOptions* options, std::string* password, std::string* error);

// --save-settings: the connection of an accepted login as the viewer's settings (server, port,
// user name, sealed password, the history lists extended with them, the server's channel count,
// the login's channel as the default channel), when the server's company identifier is the one
// the viewer expects. False with a one-line message in *error otherwise.
bool SaveConnectionToSettings(const ProbeOptions& options, const std::string& password, const std::string& companyId,
                              uint32_t channelCount, std::string* error);
