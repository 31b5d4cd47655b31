// UpdateReplies.h — the replies the update-check tests give their fake HTTPS client.
#pragma once

#include "platform/net/HttpsClient.h"

namespace editor_test {

// A complete reply with status 200 and this body.
inline HttpsReply OkReply(const char* body)
{
    HttpsReply reply;
    reply.result = HttpsResult::kOK;
    reply.status = 200;
    reply.body = body;
    return reply;
}

} // namespace editor_test
