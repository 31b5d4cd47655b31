// What every client shares: the checks on the host name and path that keep a request to one
// fixed https address (nothing in either can add a scheme, a port, credentials or a second
// host), and the fake client tests use in place of the network.
#include "platform/net/HttpsClient.h"

#include <chrono>
#include <thread>

namespace {

// Plain ASCII ranges keep the result independent of the locale, and negative char values simply
// fail.
bool IsLetterOrDigit(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

} // namespace

bool IsValidHostName(const char* host)
{
    if (host == nullptr || host[0] == '\0')
        return false;
    int32 length = 0;
    int32 labelLength = 0;
    char previous = '.';
    for (const char* c = host; *c != '\0'; c++) {
        if (++length > kMaxHostNameLength)
            return false;
        if (*c == '.') {
            // A dot closes a label, so "a..b" fails on the empty label and "a-.b" on the hyphen
            // before the dot.
            if (labelLength == 0 || previous == '-')
                return false;
            labelLength = 0;
        } else if (IsLetterOrDigit(*c) || *c == '-') {
            if (labelLength == 0 && *c == '-')
                return false;
            if (++labelLength > 63)
                return false;
        } else {
            return false;
        }
        previous = *c;
    }
    // The last label has no dot to close it, so it is checked here; "example.com." fails because
    // its last label is empty.
    return labelLength > 0 && previous != '-';
}

bool IsValidRequestPath(const char* pathAndQuery)
{
    if (pathAndQuery == nullptr || pathAndQuery[0] != '/')
        return false;
    int32 length = 0;
    for (const char* c = pathAndQuery; *c != '\0'; c++) {
        if (++length > kMaxRequestPathLength)
            return false;
        // Bytes above 127 are refused whether char is signed or not: negative ones fail the first
        // test, the others the second.
        if (*c <= ' ' || *c > '~' || *c == '#' || *c == '\\')
            return false;
    }
    return true;
}

HttpsReply FakeHttpsClient::Get(const HttpsRequest& request)
{
    std::unique_lock<std::mutex> lock(fMutex);
    HttpsRequest kept = request;
    // The flag is borrowed for the call only, so a kept copy could outlive it.
    kept.cancel = nullptr;
    fRequests.push_back(std::move(kept));
    fWaiting++;
    while (fHeld) {
        // The flag is looked at only while held; otherwise the reply is returned even if it is
        // set.
        if (request.cancel != nullptr && request.cancel->load()) {
            fWaiting--;
            HttpsReply cancelled;
            cancelled.result = HttpsResult::kCancelled;
            return cancelled;
        }
        // The lock is dropped for the sleep so that Release, SetReply and WaitingCount can get in.
        lock.unlock();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        lock.lock();
    }
    fWaiting--;
    // Read after the hold ends, so a reply set meanwhile is the one returned.
    return fReply;
}

void FakeHttpsClient::SetReply(HttpsReply reply)
{
    std::lock_guard<std::mutex> guard(fMutex);
    fReply = std::move(reply);
}

void FakeHttpsClient::Hold()
{
    std::lock_guard<std::mutex> guard(fMutex);
    fHeld = true;
}

void FakeHttpsClient::Release()
{
    std::lock_guard<std::mutex> guard(fMutex);
    fHeld = false;
}

std::vector<HttpsRequest> FakeHttpsClient::Requests() const
{
    std::lock_guard<std::mutex> guard(fMutex);
    return fRequests;
}

int32 FakeHttpsClient::WaitingCount() const
{
    std::lock_guard<std::mutex> guard(fMutex);
    return fWaiting;
}
