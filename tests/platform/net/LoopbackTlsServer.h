// LoopbackTlsServer.h — an HTTPS server of the tests' own on 127.0.0.1, nothing else.
//
// TestAuthority makes, at run time, a certificate authority and the certificates a test
// serves: one for 127.0.0.1 signed by that authority, one signed by it for another host name,
// and one signed by an authority nobody trusts. Its PEM file is what a client trusts
// explicitly. The server answers every connection by one script: the bytes to send after the
// request head, a stall (before the handshake or before the answer), whether TLS is spoken
// at all and whether it ends with its closing message.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

typedef struct evp_pkey_st EVP_PKEY;
typedef struct x509_st X509;

class TestAuthority {
public:
    enum class Served : int { kLoopback, kOtherHostName, kUntrusted };

    TestAuthority();
    ~TestAuthority();
    TestAuthority(const TestAuthority&) = delete;
    TestAuthority& operator=(const TestAuthority&) = delete;

    bool IsReady() const { return fReady; }
    const std::string& TrustFile() const { return fTrustFile; }           // the authority, PEM
    const std::string& OtherTrustFile() const { return fOtherTrustFile; } // the untrusted one
    X509* Certificate(Served served) const;
    EVP_PKEY* Key(Served served) const;

private:
    std::string fFolder;
    std::string fTrustFile;
    std::string fOtherTrustFile;
    EVP_PKEY* fAuthorityKey = nullptr;
    X509* fAuthority = nullptr;
    EVP_PKEY* fOtherAuthorityKey = nullptr;
    X509* fOtherAuthority = nullptr;
    EVP_PKEY* fKeys[3] = {};
    X509* fCertificates[3] = {};
    bool fReady = false;
};

struct ServerScript {
    bool tls = true; // false: answers in plain HTTP
    bool stallBeforeHandshake = false;
    int stallBeforeAnswerMs = 0; // ends early when the client goes
    std::string answer;          // sent after the request head
    bool closeNotify = true;     // TLS: end with the closing message before closing
};

class LoopbackTlsServer {
public:
    LoopbackTlsServer(const TestAuthority& authority, TestAuthority::Served served,
                      ServerScript script);
    ~LoopbackTlsServer();
    LoopbackTlsServer(const LoopbackTlsServer&) = delete;
    LoopbackTlsServer& operator=(const LoopbackTlsServer&) = delete;

    int Port() const { return fPort; } // 0 when the server could not start
    // The request heads read so far, in order of arrival; a connection that sent nothing
    // after the handshake adds none.
    std::vector<std::string> Requests() const;
    int Connections() const { return fConnections.load(); }

private:
    void Serve();
    void Answer(int socket);

    ServerScript fScript;
    struct ssl_ctx_st* fContext = nullptr;
    int fListener = -1;
    int fPort = 0;
    std::atomic<bool> fStopping{false};
    std::atomic<int> fConnections{0};
    mutable std::mutex fMutex;
    std::vector<std::string> fRequests; // fMutex
    std::thread fThread;
};
