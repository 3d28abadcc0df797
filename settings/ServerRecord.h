// One saved server record: a complete set of connection settings under a name.
#pragma once

#include <QString>

struct ServerRecord {
  // The name as the user typed it; when the user gave none, the key.
  QString name;
  // The server address, ":", and the port text, exactly as typed (element "Ip+Port").
  QString key;
  QString userName;
  // The clear password in memory; the record file holds it in protected form.
  QString password;
  QString server;
  // The port as decimal text, as typed.
  QString port;
  // The channel count chosen in the dialog: "1", "4", "8" or "16".
  QString channelCount;
  // The default channel counted from 1; "0" when none was chosen.
  QString defaultChannel;

  bool operator==(const ServerRecord&) const = default;
};
