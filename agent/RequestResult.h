// What a request of the agent client (AgentServerAgent::SendLoginReqeust, SendChannelDataRequest,
// PTZControl_Request) returns. The values are the design's and stay as they are.
#pragma once

#include <cstdint>

enum class RequestResult : int32_t {
  kQueued = 0,  // the message waits in the send queue
  kNoLink = 4,  // no link: the bring-up or the thread start failed, or the agent client is closed
};

// The result's name without its k ("Queued"); "unknown" for a value outside the list.
const char* ToString(RequestResult result);
