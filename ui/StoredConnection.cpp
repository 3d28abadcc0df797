/*
 * Passes each load on to the settings and keeps no state of its own.
 */
#include "ui/StoredConnection.h"

#include "settings/ConnectionSettings.h"

ConnectionValues StoredConnection::Load(uint16_t previousPort) {
  return LoadConnectionValues(previousPort);
}
