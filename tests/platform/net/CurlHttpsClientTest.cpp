// The libcurl client against the tests' own HTTPS server on 127.0.0.1, whose authority the
// requests trust explicitly: only a complete reply with status 200 over verified TLS gives
// a body; every other answer, a cut or oversized body, a stall, a redirect, a wrong or
// untrusted certificate and plain HTTP are failures.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <link.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/net/HttpsClient.h"
#include "tests/platform/net/LoopbackTlsServer.h"

namespace {

using Served = TestAuthority::Served;

// Each header passed in must end with its own line break; the blank line that closes the head is
// added here. An empty string leaves Connection: close as the one header.
std::string Answer(const char* statusLine, const std::string& headers, const std::string& body)
{
    return std::string("HTTP/1.1 ") + statusLine + "\r\n" + headers + "Connection: close\r\n\r\n" +
           body;
}

// The length is the string's byte count, so a zero byte inside the body is counted like the
// others.
std::string WithLength(const char* statusLine, const std::string& body)
{
    return Answer(statusLine, "Content-Length: " + std::to_string(body.size()) + "\r\n", body);
}

// The whole body goes out as one chunk, its size in hexadecimal: 5000 bytes are announced as 1388.
// Without `lastChunk` the data is whole but the zero-sized chunk that marks the end is left out.
// The body must not be empty, as its size line would itself be that end mark.
std::string Chunked(const std::string& body, bool lastChunk = true)
{
    char size[16];
    std::snprintf(size, sizeof(size), "%zx", body.size());
    return Answer("200 OK", "Transfer-Encoding: chunked\r\n",
                  std::string(size) + "\r\n" + body + "\r\n" + (lastChunk ? "0\r\n\r\n" : ""));
}

// Sets the answer alone; tests that need a stall, a missing close alert or plain TCP change the
// script afterwards.
ServerScript Sends(std::string answer)
{
    ServerScript script;
    script.answer = std::move(answer);
    return script;
}

// A request that succeeds against a Served::kLoopback server, whose certificate names 127.0.0.1.
// Tests change single fields from here, so a failure they see comes from the field they changed.
HttpsRequest RequestTo(const LoopbackTlsServer& server, const TestAuthority& authority)
{
    HttpsRequest request;
    request.host = "127.0.0.1";
    request.port = server.Port();
    request.pathAndQuery = "/check?a=0&b=1";
    request.userAgent = "test-agent/1";
    request.caFile = authority.TrustFile().c_str();
    request.connectTimeoutMs = 3000;
    request.totalTimeoutMs = 8000;
    // The cap that the 1000 and 1001 byte bodies are measured against.
    request.maxReplyBytes = 1000;
    return request;
}

// GoogleTest builds a new fixture for each test, so keys, certificates and client are not shared
// between tests.
class CurlHttpsClientTest : public testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so the bodies can use both members
    // unchecked.
    void SetUp() override
    {
        ASSERT_TRUE(authority.IsReady());
        ASSERT_NE(client, nullptr);
    }

    // Declared before the client and so destroyed after it: the authority's destructor deletes the
    // folder with the trust files.
    TestAuthority authority;
    std::unique_ptr<HttpsClient> client = MakeCurlHttpsClient();
};

TEST_F(CurlHttpsClientTest, CompleteReplyWithStatus200GivesItsBody)
{
    // The length has to be given because the literal holds a zero byte: 30 bytes, the zero and 5
    // more make 36. Built from the pointer alone, the string would end after 30.
    const std::string withZero("line one\nLatest version: 1.5.1\0after", 36);
    const struct {
        const char* name;
        std::string answer;
        std::string body;
    } cases[] = {
        {"declared length", WithLength("200 OK", "hello world"), "hello world"},
        {"chunked", Chunked("in chunks"), "in chunks"},
        {"empty", WithLength("200 OK", ""), ""},
        {"bytes kept exactly", WithLength("200 OK", withZero), withZero},
        {"at the cap", WithLength("200 OK", std::string(1000, 'x')), std::string(1000, 'x')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackTlsServer server(authority, Served::kLoopback, Sends(c.answer));
        // The server sets its port as the last step before starting its thread, so 0 means that it
        // did not get that far.
        ASSERT_NE(server.Port(), 0);
        const HttpsReply reply = client->Get(RequestTo(server, authority));
        EXPECT_EQ(reply.result, HttpsResult::kOK);
        EXPECT_EQ(reply.status, 200);
        EXPECT_EQ(reply.body, c.body);
        // Reading this right after Get() is sound because the server records a request before it
        // sends the answer.
        const std::vector<std::string> requests = server.Requests();
        ASSERT_EQ(requests.size(), 1u);
        // Searching backwards from position 0 can match at the start alone, so this is a prefix
        // test.
        EXPECT_EQ(requests[0].rfind("GET /check?a=0&b=1 HTTP/1.1\r\n", 0), 0u);
        EXPECT_NE(requests[0].find("\r\nUser-Agent: test-agent/1\r\n"), std::string::npos);
    }
}

TEST_F(CurlHttpsClientTest, AnyOtherStatusIsAFailureAndRedirectsAreNotFollowed)
{
    // Left open after "Location: " so that each row adds its address and the line break.
    const std::string there = "Content-Length: 0\r\nLocation: ";
    // 204 is a success in HTTP but gives no body to use, so it counts as a failure here. The
    // redirects cover a step down to http, the same host and another host; each is reported with
    // its own 3xx status.
    const struct {
        const char* name;
        std::string answer;
        int status;
    } cases[] = {
        {"not found", WithLength("404 Not Found", "Latest version: 9.9.9"), 404},
        {"server error", WithLength("500 Internal Server Error", "oops"), 500},
        {"no content", Answer("204 No Content", "", ""), 204},
        {"redirect to http", Answer("301 Moved", there + "http://127.0.0.1/x\r\n", ""), 301},
        {"redirect on https", Answer("302 Found", there + "https://127.0.0.1/x\r\n", ""), 302},
        {"redirect elsewhere", Answer("307 Temporary", there + "https://127.0.0.2:1/\r\n", ""),
         307},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackTlsServer server(authority, Served::kLoopback, Sends(c.answer));
        const HttpsReply reply = client->Get(RequestTo(server, authority));
        EXPECT_EQ(reply.result, HttpsResult::kHttpStatus);
        EXPECT_EQ(reply.status, c.status);
        // The error pages carry text, one of them a plausible version line, and none of it may
        // reach the caller.
        EXPECT_TRUE(reply.body.empty());
        // One request also shows that a failure is not tried again.
        EXPECT_EQ(server.Requests().size(), 1u);
    }
}

TEST_F(CurlHttpsClientTest, ABodyCutShortIsAFailure)
{
    // Ten bytes, "Latest ver", follow a promise of 100.
    const std::string promised = "Content-Length: 100\r\n";
    // `closeNotify` decides whether the server says goodbye in TLS or just drops the connection. A
    // reply with neither length nor chunks has no end mark but the close, so it is refused both
    // ways, while a missing last chunk is noticed even though all the data arrived.
    const struct {
        const char* name;
        std::string answer;
        bool closeNotify;
    } cases[] = {
        {"shorter than declared", Answer("200 OK", promised, "Latest ver"), true},
        {"shorter, connection dropped", Answer("200 OK", promised, "Latest ver"), false},
        {"chunked without its end", Chunked("Latest version: 1.6.0", false), true},
        {"no length, TLS not closed", Answer("200 OK", "", "Latest version: 1"), false},
        // Whole or cut, it looks the same from here.
        {"no length, TLS closed", Answer("200 OK", "", "Latest version: 1"), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ServerScript script = Sends(c.answer);
        script.closeNotify = c.closeNotify;
        LoopbackTlsServer server(authority, Served::kLoopback, script);
        const HttpsReply reply = client->Get(RequestTo(server, authority));
        EXPECT_EQ(reply.result, HttpsResult::kPartialReply);
        // The part that did arrive is dropped, as a version number cut short could still read as a
        // valid one.
        EXPECT_TRUE(reply.body.empty());
    }
}

TEST_F(CurlHttpsClientTest, ABodyPastTheCapIsRefused)
{
    const std::string big(5000, 'x');
    // The rows cover each way a length can be known: declared, by chunks, or not before the
    // connection closes. The last would be kPartialReply if it were small; past the cap of 1000
    // bytes, kTooLarge is reported instead.
    const struct {
        const char* name;
        std::string answer;
    } cases[] = {
        {"declared", WithLength("200 OK", big)},
        {"one past the cap", WithLength("200 OK", std::string(1001, 'x'))},
        {"chunked", Chunked(big)},
        {"until closed", Answer("200 OK", "", big)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackTlsServer server(authority, Served::kLoopback, Sends(c.answer));
        const HttpsReply reply = client->Get(RequestTo(server, authority));
        EXPECT_EQ(reply.result, HttpsResult::kTooLarge);
        EXPECT_TRUE(reply.body.empty());
    }
}

TEST_F(CurlHttpsClientTest, AStalledServerRunsIntoTheTimeOuts)
{
    // Each row makes one limit far shorter than the other, so it is clear which one ended the
    // request. Libcurl counts the TLS handshake as part of connecting, so a server that accepts
    // and then stays silent runs into the 200 ms.
    const struct {
        const char* name;
        bool beforeHandshake;
        int connectMs;
        int totalMs;
    } cases[] = {
        {"no handshake", true, 200, 8000},
        {"no answer", false, 3000, 300},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ServerScript script = Sends(WithLength("200 OK", "late"));
        script.stallBeforeHandshake = c.beforeHandshake;
        // Five seconds are well past the 300 ms limit. The server stops waiting once the client
        // hangs up, so the test does not take that long. A stall before the handshake ends the
        // connection without an answer, so that row needs no second delay.
        script.stallBeforeAnswerMs = c.beforeHandshake ? 0 : 5000;
        LoopbackTlsServer server(authority, Served::kLoopback, script);
        HttpsRequest request = RequestTo(server, authority);
        request.connectTimeoutMs = c.connectMs;
        request.totalTimeoutMs = c.totalMs;
        const HttpsReply reply = client->Get(request);
        EXPECT_EQ(reply.result, HttpsResult::kTimedOut);
        EXPECT_TRUE(reply.body.empty());
    }
}

TEST_F(CurlHttpsClientTest, TheCertificateMustNameTheHostAndBeTrusted)
{
    const struct {
        const char* name;
        Served served;
        std::string trust;
    } cases[] = {
        {"another host name", Served::kOtherHostName, authority.TrustFile()},
        {"an authority not trusted", Served::kUntrusted, authority.TrustFile()},
        {"trusting only another authority", Served::kLoopback, authority.OtherTrustFile()},
        {"the system's authorities", Served::kLoopback, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackTlsServer server(authority, c.served, Sends(WithLength("200 OK", "secret")));
        HttpsRequest request = RequestTo(server, authority);
        request.caFile = c.trust.c_str();
        const HttpsReply reply = client->Get(request);
        EXPECT_EQ(reply.result, HttpsResult::kTlsFailed);
        EXPECT_TRUE(reply.body.empty());
        EXPECT_TRUE(server.Requests().empty()); // the request itself was never sent
    }
}

TEST_F(CurlHttpsClientTest, PlainHttpIsNeverSpoken)
{
    ServerScript script = Sends(WithLength("200 OK", "Latest version: 9.0.0"));
    // The server now reads raw bytes and sends its 200 reply in the clear, which a client that
    // fell back to HTTP would accept.
    script.tls = false;
    LoopbackTlsServer server(authority, Served::kLoopback, script);
    const HttpsReply reply = client->Get(RequestTo(server, authority));
    EXPECT_EQ(reply.result, HttpsResult::kTlsFailed);
    EXPECT_TRUE(reply.body.empty());
    // Without TLS the server records whatever bytes came first, so the client's greeting is kept
    // as a request.
    ASSERT_EQ(server.Requests().size(), 1u);
    EXPECT_EQ(server.Requests()[0].find("GET "), std::string::npos); // only a TLS greeting
}

TEST_F(CurlHttpsClientTest, ARefusedRequestConnectsNowhere)
{
    // One listening server for all rows: a request that slipped through to its port would show up
    // in its connection count.
    LoopbackTlsServer server(authority, Served::kLoopback, Sends(WithLength("200 OK", "x")));
    // Past 65535 the port is chosen so that cutting it to 16 bits would hit the server: 65536 +
    // 40000 is 105536, whose low 16 bits are 40000 again. The line break in a path would add a
    // header of its own to the request.
    const struct {
        const char* name;
        const char* host;
        int port;
        const char* path;
    } cases[] = {
        {"host with a port", "127.0.0.1:1", server.Port(), "/check"},
        {"host with a path", "127.0.0.1/x", server.Port(), "/check"},
        {"no host", "", server.Port(), "/check"},
        {"relative path", "127.0.0.1", server.Port(), "check"},
        {"path with a line break", "127.0.0.1", server.Port(), "/a\r\nX: y"},
        {"port 0", "127.0.0.1", 0, "/check"},
        {"port past 65535", "127.0.0.1", 65536 + server.Port(), "/check"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HttpsRequest request = RequestTo(server, authority);
        request.host = c.host;
        request.port = c.port;
        request.pathAndQuery = c.path;
        EXPECT_EQ(client->Get(request).result, HttpsResult::kRefused);
    }
    // Connections are counted on accept, before any handshake, so even one that was opened and
    // dropped at once would be seen.
    EXPECT_EQ(server.Connections(), 0);
}

TEST_F(CurlHttpsClientTest, NothingListeningIsAConnectionFailure)
{
    // The inner server takes a free port and gives it up at the end of its scope, which leaves a
    // port number that was valid a moment ago and has no listener.
    int port = 0;
    {
        LoopbackTlsServer closed(authority, Served::kLoopback, ServerScript());
        port = closed.Port();
    }
    // Needed just to fill in a request, whose port is then replaced.
    LoopbackTlsServer server(authority, Served::kLoopback, ServerScript());
    HttpsRequest request = RequestTo(server, authority);
    request.port = port;
    EXPECT_EQ(client->Get(request).result, HttpsResult::kConnectFailed);
}

TEST_F(CurlHttpsClientTest, CancellingEndsARequestUnderWay)
{
    ServerScript script = Sends(WithLength("200 OK", "late"));
    // The stall is shorter than the total limit of 8000 ms, so without the cancelling the request
    // would end as kOK with "late".
    script.stallBeforeAnswerMs = 5000;
    LoopbackTlsServer server(authority, Served::kLoopback, script);
    // Declared outside the thread because the request holds its address until Get() returns.
    std::atomic<bool> cancel{false};
    HttpsRequest request = RequestTo(server, authority);
    request.cancel = &cancel;
    // Waits until the server has recorded the request, so the flag is raised while the client
    // waits for the answer and not before it has connected.
    std::thread canceller([&] {
        while (server.Requests().empty())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        cancel.store(true);
    });
    const HttpsReply reply = client->Get(request);
    // The thread uses locals of this test, and destroying a std::thread that was not joined ends
    // the program.
    canceller.join();
    EXPECT_EQ(reply.result, HttpsResult::kCancelled);
    EXPECT_TRUE(reply.body.empty());
}

TEST_F(CurlHttpsClientTest, ThreadsFetchAtTheSameTime)
{
    // Two servers, because each one answers its connections one after the other and would put the
    // requests in a row.
    LoopbackTlsServer first(authority, Served::kLoopback, Sends(WithLength("200 OK", "one")));
    LoopbackTlsServer second(authority, Served::kLoopback, Sends(WithLength("200 OK", "two")));
    HttpsReply replies[2];
    // This thread makes its own client and writes its own element, so the two share no object that
    // changes.
    std::thread other(
        [&] { replies[1] = MakeCurlHttpsClient()->Get(RequestTo(second, authority)); });
    replies[0] = client->Get(RequestTo(first, authority));
    // The join is what makes replies[1] ready to be read here.
    other.join();
    EXPECT_EQ(replies[0].body, "one");
    EXPECT_EQ(replies[1].body, "two");
}

// The libraries this program names as needed in its dynamic section: those the system's loader
// maps before the program starts, whatever the program then calls.
std::vector<std::string> NeededLibraries()
{
    std::vector<std::string> names;
    link_map* program = nullptr;
    // A null name gives a handle to the program itself and not to a library.
    void* self = dlopen(nullptr, RTLD_NOW);
    // Failure shows as an empty list, which the caller must treat as an error and not as a program
    // without libraries.
    if (self == nullptr || dlinfo(self, RTLD_DI_LINKMAP, &program) != 0 || program == nullptr)
        return names;
    const char* strings = nullptr;
    // Needed entries hold offsets into the string table, and entries may come in any order, so the
    // table is looked up in a pass of its own first.
    for (const ElfW(Dyn)* entry = program->l_ld; entry->d_tag != DT_NULL; entry++) {
        if (entry->d_tag == DT_STRTAB) {
            // The loader moves the table's address to where the program lies, or leaves it
            // relative to the program's start.
            const ElfW(Addr) address = entry->d_un.d_ptr;
            // With the program at 0x5000, an address of 0x400 lies below it and becomes 0x5400,
            // while 0x5400 is taken as it is.
            strings = reinterpret_cast<const char*>(
                address < program->l_addr ? address + program->l_addr : address);
        }
    }
    for (const ElfW(Dyn)* entry = program->l_ld; strings != nullptr && entry->d_tag != DT_NULL;
         entry++) {
        if (entry->d_tag == DT_NEEDED)
            names.push_back(strings + entry->d_un.d_val);
    }
    // The names were copied into strings, so the handle can go.
    dlclose(self);
    return names;
}

// A host that loads the plug-in pays for libcurl and what it pulls in only when an update
// check makes a client, never at load: the program linking the client needs no libcurl, and
// making a client finds it.
TEST(CurlHttpsClientLoading, LibcurlIsLoadedWhenTheFirstClientIsMade)
{
    const std::vector<std::string> needed = NeededLibraries();
    ASSERT_FALSE(needed.empty());
    // Guards against a false pass: a misread table would not mention libcurl either, so the C
    // library has to turn up in it.
    bool namesC = false;
    for (const std::string& name : needed) {
        EXPECT_EQ(name.find("libcurl"), std::string::npos) << name;
        namesC = namesC || name.find("libc.so") != std::string::npos;
    }
    EXPECT_TRUE(namesC); // the table was read
    EXPECT_NE(MakeCurlHttpsClient(), nullptr);
    // RTLD_NOLOAD gives a handle only if the library is already in the process, so the check
    // cannot load it itself. The client made above is already destroyed, so this also expects the
    // library to stay.
    void* loaded = dlopen("libcurl.so.4", RTLD_NOW | RTLD_NOLOAD);
    EXPECT_NE(loaded, nullptr);
    // Even with RTLD_NOLOAD a successful dlopen adds a reference, which is given back here.
    if (loaded != nullptr)
        dlclose(loaded);
}

} // namespace
