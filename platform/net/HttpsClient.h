// HttpsClient.h — one HTTPS GET, with the reply's status and body, for the update check.
//
// The real client verifies the server's certificate chain and host name on every request
// (there is no switch to turn that off); a test that runs its own server trusts its
// certificate explicitly through `caFile`. Only https is spoken, nothing is followed to
// another address (a redirect is a reply like any other status), both time-outs are bounded
// and a body past `maxReplyBytes` is refused. Anything but a complete reply with status 200
// is a failure; so is a body that declares neither its length nor chunks, since only they
// tell a whole body from one cut short. Get blocks for up to the total time-out, so it
// belongs on a worker thread: never the host's UI thread nor a window's thread. Any number
// of threads may call Get at once, each with its own request.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "framework/PString.h"
#include "framework/Types.h"

enum class HttpsResult : int32 {
    kOK,            // status 200 and the whole body
    kRefused,       // a host or path not allowed here; nothing was sent
    kConnectFailed, // the name did not resolve or the connection was refused
    kTlsFailed,     // handshake, certificate or host-name check failed, or not TLS at all
    kTimedOut,      // the connection or the whole request took too long
    kHttpStatus,    // a complete reply whose status was not 200 (redirects included)
    kPartialReply,  // the connection ended before the body did, or a body without a
                    // declared length or chunks (which cannot tell it was complete)
    kTooLarge,      // the body would pass maxReplyBytes
    kCancelled,     // *cancel became true
    kFailed,        // anything else
};

constexpr int32 kMaxHostNameLength = 253;
constexpr int32 kMaxRequestPathLength = 1024;

struct HttpsRequest {
    PString host; // see IsValidHostName
    int32 port = 443;
    PString pathAndQuery;           // see IsValidRequestPath
    PString userAgent;              // empty: none sent
    PString caFile;                 // empty: the system's trusted authorities
    int32 connectTimeoutMs = 10000; // TLS handshake included
    int32 totalTimeoutMs = 30000;
    int32 maxReplyBytes = 64 * 1024;
    const std::atomic<bool>* cancel = nullptr; // borrowed; true ends the request soon
};

struct HttpsReply {
    HttpsResult result = HttpsResult::kFailed;
    int32 status = 0; // the HTTP status when one arrived, else 0
    std::string body; // the exact bytes; empty unless kOK
};

// Letters, digits, '.' and '-' in labels of 1 to 63 characters that neither start nor end
// with '-', at most kMaxHostNameLength in all. No ports, user names or brackets.
bool IsValidHostName(const char* host);
// '/' then printable ASCII other than space, '#' and '\', at most kMaxRequestPathLength.
bool IsValidRequestPath(const char* pathAndQuery);

class HttpsClient {
public:
    virtual ~HttpsClient() = default;
    virtual HttpsReply Get(const HttpsRequest& request) = 0; // blocks; a worker thread
};

// The libcurl client; null when libcurl cannot be set up. The first call sets libcurl up for
// the process (once, thread-safe).
std::unique_ptr<HttpsClient> MakeCurlHttpsClient();

// The twin tests use: answers every Get with the reply set last (kFailed at first) and keeps
// the requests. While held, Get waits until Release or its request's cancel flag. Thread-safe.
class FakeHttpsClient : public HttpsClient {
public:
    HttpsReply Get(const HttpsRequest& request) override;
    void SetReply(HttpsReply reply);
    void Hold();
    void Release();
    std::vector<HttpsRequest> Requests() const; // cancel pointers are cleared in the copies
    int32 WaitingCount() const;                 // Gets now held

private:
    mutable std::mutex fMutex;
    std::vector<HttpsRequest> fRequests;
    HttpsReply fReply;
    bool fHeld = false;
    int32 fWaiting = 0;
};
