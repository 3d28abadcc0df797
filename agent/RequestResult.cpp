/*
 * Names a request result; a cast value such as 2 gives "unknown".
 */
#include "agent/RequestResult.h"

const char* ToString(RequestResult result) {
  switch (result) {
    case RequestResult::kQueued:
      return "Queued";
    case RequestResult::kNoLink:
      return "NoLink";
  }
  return "unknown";
}
