// One saved server record: a complete set of connection values under a name.
#pragma once

#include <QString>

#include "settings/rules/ConnectionValues.h"

struct ServerRecord {
  // The name as the user typed it; when the user gave none, the key.
  QString name;
  // The server address, ":", and the port text, exactly as typed (element "Ip+Port").
  QString key;
  // Its connection values, texts exactly as typed: the port as decimal text, the channel count as
  // chosen in the dialog ("1", "4", "8", "16" or the server's own), the default channel counted
  // from 1 ("0" when none was chosen). The password is clear in memory; the record file holds it in
  // protected form.
  ConnectionValues values;

  bool operator==(const ServerRecord&) const = default;
};
