// The client over libcurl: one easy handle per request, every option that keeps it safe set
// on each one and checked, so a libcurl that refuses one refuses the request rather than
// running with its own default. What is delicate:
//  - libcurl is loaded the first time a client is made, not with the plug-in: most opens
//    never check for an update, and the library with what it pulls in costs a fresh host
//    process tens of milliseconds and several megabytes. The functions are looked up once,
//    under a once-flag (never from a static initializer), and never change afterwards; the
//    library is never unloaded. Its process-wide set-up runs once right after; its clean-up
//    is never called, since other code in the host process may use libcurl too (its
//    initialisation is reference-counted).
//  - The size cap is checked twice: libcurl refuses a declared length past it before the
//    body arrives, and the write callback ends a body without one once it would pass it.
//  - Signals are off (the host owns them), so name lookups run on libcurl's own threads and
//    still honour the time-outs.
//  - A body cut short is a failure, never a short body. libcurl sees a declared length not
//    reached and a chunked body without its end, but it takes a TLS connection closed
//    without its closing message as the end of a body that has neither, so such a body,
//    which nothing can tell from a cut one, counts as cut.
#include "platform/net/HttpsClient.h"

#include "platform/os/SharedLibrary.h"

#include <curl/curl.h>
#include <strings.h>

#include <cstring>
#include <mutex>

namespace {

constexpr int32 kLongestTimeoutMs = 10 * 60 * 1000;

constexpr const char* kCurlLibrary = "libcurl.so.4";

// The libcurl functions this client calls, looked up in the library loaded at run time.
struct CurlFunctions {
    CURLcode (*globalInit)(long flags) = nullptr;
    CURL* (*easyInit)() = nullptr;
    void (*easyCleanup)(CURL* curl) = nullptr;
    CURLcode (*easySetopt)(CURL* curl, CURLoption option, ...) = nullptr;
    CURLcode (*easyPerform)(CURL* curl) = nullptr;
    CURLcode (*easyGetinfo)(CURL* curl, CURLINFO info, ...) = nullptr;
    CURLHcode (*easyHeader)(CURL* curl, const char* name, size_t index, unsigned int origin,
                            int request, curl_header** header) = nullptr;
};

std::once_flag sCurlOnce;
bool sCurlReady = false; // written once inside sCurlOnce
CurlFunctions sCurl;     // written once inside sCurlOnce, read-only afterwards

bool LoadCurl(CurlFunctions& curl)
{
    void* library = os::OpenSharedLibrary({kCurlLibrary});
    if (library == nullptr)
        return false;
    using os::LookUpFunction;
    return LookUpFunction(library, "curl_global_init", curl.globalInit) &&
           LookUpFunction(library, "curl_easy_init", curl.easyInit) &&
           LookUpFunction(library, "curl_easy_cleanup", curl.easyCleanup) &&
           LookUpFunction(library, "curl_easy_setopt", curl.easySetopt) &&
           LookUpFunction(library, "curl_easy_perform", curl.easyPerform) &&
           LookUpFunction(library, "curl_easy_getinfo", curl.easyGetinfo) &&
           LookUpFunction(library, "curl_easy_header", curl.easyHeader);
}

bool PrepareCurl()
{
    std::call_once(sCurlOnce, [] {
        CurlFunctions curl;
        if (LoadCurl(curl) && curl.globalInit(CURL_GLOBAL_DEFAULT) == CURLE_OK) {
            sCurl = curl;
            sCurlReady = true;
        }
    });
    return sCurlReady;
}

struct Transfer {
    std::string body;
    size_t maxBytes = 0;
    bool tooLarge = false;
    const std::atomic<bool>* cancel = nullptr;
};

size_t WriteBody(char* data, size_t size, size_t count, void* context)
{
    Transfer* transfer = static_cast<Transfer*>(context);
    const size_t bytes = size * count;
    if (bytes > transfer->maxBytes - transfer->body.size()) {
        transfer->tooLarge = true;
        return 0; // ends the transfer with a write error
    }
    transfer->body.append(data, bytes);
    return bytes;
}

int Progress(void* context, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    const Transfer* transfer = static_cast<const Transfer*>(context);
    return transfer->cancel != nullptr && transfer->cancel->load() ? 1 : 0;
}

bool ContainsNoCase(const char* text, const char* word)
{
    const size_t length = std::strlen(word);
    for (const char* at = text; *at != '\0'; at++) {
        if (strncasecmp(at, word, length) == 0)
            return true;
    }
    return false;
}

// Whether the last reply declared where its body ends: a length, or chunks.
bool BodyIsFramed(CURL* curl)
{
    curl_header* header = nullptr;
    if (sCurl.easyHeader(curl, "Content-Length", 0, CURLH_HEADER, -1, &header) == CURLHE_OK)
        return true;
    return sCurl.easyHeader(curl, "Transfer-Encoding", 0, CURLH_HEADER, -1, &header) == CURLHE_OK &&
           header->value != nullptr && ContainsNoCase(header->value, "chunked");
}

int32 ClampTimeout(int32 milliseconds)
{
    return milliseconds < 1                   ? 1
           : milliseconds > kLongestTimeoutMs ? kLongestTimeoutMs
                                              : milliseconds;
}

HttpsResult ResultOf(CURLcode code, const Transfer& transfer, long status)
{
    switch (code) {
    case CURLE_OK:
        return status == 200 ? HttpsResult::kOK : HttpsResult::kHttpStatus;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
        return HttpsResult::kConnectFailed;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_INVALIDCERTSTATUS:
        return HttpsResult::kTlsFailed;
    case CURLE_OPERATION_TIMEDOUT:
        return HttpsResult::kTimedOut;
    case CURLE_PARTIAL_FILE:
        return HttpsResult::kPartialReply;
    case CURLE_RECV_ERROR:
        // After the head arrived, a failed read means the body was cut short.
        return status != 0 ? HttpsResult::kPartialReply : HttpsResult::kFailed;
    case CURLE_FILESIZE_EXCEEDED:
        return HttpsResult::kTooLarge;
    case CURLE_WRITE_ERROR:
        return transfer.tooLarge ? HttpsResult::kTooLarge : HttpsResult::kFailed;
    case CURLE_ABORTED_BY_CALLBACK:
        return HttpsResult::kCancelled;
    default:
        return HttpsResult::kFailed;
    }
}

class CurlHttpsClient : public HttpsClient {
public:
    HttpsReply Get(const HttpsRequest& request) override;
};

HttpsReply CurlHttpsClient::Get(const HttpsRequest& request)
{
    HttpsReply reply;
    if (!IsValidHostName(request.host.String()) ||
        !IsValidRequestPath(request.pathAndQuery.String()) || request.port < 1 ||
        request.port > 65535 || request.maxReplyBytes < 0) {
        reply.result = HttpsResult::kRefused;
        return reply;
    }
    if (!PrepareCurl())
        return reply;
    std::unique_ptr<CURL, void (*)(CURL*)> handle(sCurl.easyInit(), sCurl.easyCleanup);
    if (handle == nullptr)
        return reply;

    Transfer transfer;
    transfer.maxBytes = size_t(request.maxReplyBytes);
    transfer.cancel = request.cancel;
    const PString url = PString::Format("https://%s:%d%s", request.host.String(), int(request.port),
                                        request.pathAndQuery.String());

    CURL* curl = handle.get();
    bool set = true;
    auto option = [&](CURLoption name, auto value) {
        set = set && sCurl.easySetopt(curl, name, value) == CURLE_OK;
    };
    option(CURLOPT_URL, url.String());
    option(CURLOPT_PROTOCOLS_STR, "https");
    option(CURLOPT_REDIR_PROTOCOLS_STR, "https");
    option(CURLOPT_FOLLOWLOCATION, 0L);
    option(CURLOPT_MAXREDIRS, 0L);
    option(CURLOPT_SSL_VERIFYPEER, 1L);
    option(CURLOPT_SSL_VERIFYHOST, 2L);
    option(CURLOPT_SSLVERSION, long(CURL_SSLVERSION_TLSv1_2));
    if (!request.caFile.IsEmpty()) {
        // Only the given authorities: the system's folder of them is not searched as well.
        option(CURLOPT_CAINFO, request.caFile.String());
        option(CURLOPT_CAPATH, static_cast<const char*>(nullptr));
    }
    option(CURLOPT_NOSIGNAL, 1L);
    option(CURLOPT_CONNECTTIMEOUT_MS, long(ClampTimeout(request.connectTimeoutMs)));
    option(CURLOPT_TIMEOUT_MS, long(ClampTimeout(request.totalTimeoutMs)));
    option(CURLOPT_MAXFILESIZE_LARGE, curl_off_t(request.maxReplyBytes));
    option(CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));
    option(CURLOPT_HTTPGET, 1L);
    // A loopback address never goes through a proxy from the environment.
    option(CURLOPT_NOPROXY, "localhost,127.0.0.1,::1");
    if (!request.userAgent.IsEmpty())
        option(CURLOPT_USERAGENT, request.userAgent.String());
    option(CURLOPT_WRITEFUNCTION, &WriteBody);
    option(CURLOPT_WRITEDATA, static_cast<void*>(&transfer));
    option(CURLOPT_XFERINFOFUNCTION, &Progress);
    option(CURLOPT_XFERINFODATA, static_cast<void*>(&transfer));
    option(CURLOPT_NOPROGRESS, 0L);
    if (!set)
        return reply;

    const CURLcode code = sCurl.easyPerform(curl);
    long status = 0;
    if (sCurl.easyGetinfo(curl, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK)
        status = 0;
    reply.status = status > 0 && status < 1000 ? int32(status) : 0;
    reply.result = ResultOf(code, transfer, status);
    if (reply.result == HttpsResult::kOK && !BodyIsFramed(curl))
        reply.result = HttpsResult::kPartialReply;
    if (reply.result == HttpsResult::kOK)
        reply.body = std::move(transfer.body);
    return reply;
}

} // namespace

std::unique_ptr<HttpsClient> MakeCurlHttpsClient()
{
    if (!PrepareCurl())
        return nullptr;
    return std::make_unique<CurlHttpsClient>();
}
