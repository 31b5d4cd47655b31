// The tests' HTTPS server and the certificates it serves, made with OpenSSL at run time.
// Every socket read is bounded by a receive time-out, every wait checks the stop flag, and
// the server thread blocks SIGPIPE so a client that hangs up mid-answer only fails a write.
#include "tests/platform/net/LoopbackTlsServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <chrono>
#include <cstdio>
#include <filesystem>

namespace {

// Checked before each read of up to 1024 bytes, so a head can grow to 16383 + 1024 = 17407 bytes
// before reading stops.
constexpr size_t kMaxRequestHead = 16 * 1024;

// OpenSSL builds the extension from its text form, `value`. Some values are computed from the
// certificates, so the subject's key has to be set before "hash" is used, and the issuer needs its
// key identifier before "keyid:always" is.
bool AddExtension(X509* certificate, X509* issuer, int nid, const char* value)
{
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    if (extension == nullptr)
        return false;
    // X509_add_ext stores a copy, so the extension is freed here whether or not it was added.
    const bool added = X509_add_ext(certificate, extension, -1) == 1;
    X509_EXTENSION_free(extension);
    return added;
}

// A certificate for `key`, signed by `issuer` with `issuerKey` (both null: self-signed).
// `altNames` null makes an authority.
X509* MakeCertificate(EVP_PKEY* key, const char* commonName, const char* altNames, X509* issuer,
                      EVP_PKEY* issuerKey, long serial)
{
    X509* certificate = X509_new();
    if (certificate == nullptr)
        return nullptr;
    // Versions count from zero, so 2 means X.509 version 3, the one that has extensions. Validity
    // starts an hour back, so that a small clock difference does not matter, and ends a day ahead.
    // From here on `made` skips the remaining steps once one has failed.
    bool made = X509_set_version(certificate, 2) == 1 &&
                ASN1_INTEGER_set(X509_get_serialNumber(certificate), serial) == 1 &&
                X509_gmtime_adj(X509_getm_notBefore(certificate), -3600) != nullptr &&
                X509_gmtime_adj(X509_getm_notAfter(certificate), 24 * 3600) != nullptr &&
                X509_set_pubkey(certificate, key) == 1;
    // This points into the certificate, so the entry is added in place and the name must not be
    // freed.
    X509_NAME* name = X509_get_subject_name(certificate);
    made = made && X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                              reinterpret_cast<const unsigned char*>(commonName),
                                              -1, -1, 0) == 1;
    // A self-signed certificate is its own issuer, which works because its subject name was filled
    // in just before.
    X509* signer = issuer != nullptr ? issuer : certificate;
    made = made && X509_set_issuer_name(certificate, X509_get_subject_name(signer)) == 1;
    // Added to authorities too, since the certificates they sign later refer to this identifier.
    made = made && AddExtension(certificate, signer, NID_subject_key_identifier, "hash");
    if (altNames == nullptr) {
        made = made &&
               AddExtension(certificate, signer, NID_basic_constraints, "critical,CA:TRUE") &&
               AddExtension(certificate, signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        made = made &&
               AddExtension(certificate, signer, NID_basic_constraints, "critical,CA:FALSE") &&
               AddExtension(certificate, signer, NID_key_usage,
                            "critical,digitalSignature,keyEncipherment") &&
               AddExtension(certificate, signer, NID_ext_key_usage, "serverAuth") &&
               AddExtension(certificate, signer, NID_subject_alt_name, altNames) &&
               AddExtension(certificate, signer, NID_authority_key_identifier, "keyid:always");
    }
    // Signing comes last because the signature covers everything set above. X509_sign returns the
    // signature's size, hence the test for more than 0.
    made = made && X509_sign(certificate, issuerKey != nullptr ? issuerKey : key, EVP_sha256()) > 0;
    if (!made) {
        X509_free(certificate);
        return nullptr;
    }
    // The caller owns the certificate and has to free it.
    return certificate;
}

bool WritePem(const std::string& path, X509* certificate)
{
    FILE* file = std::fopen(path.c_str(), "w");
    if (file == nullptr)
        return false;
    const bool written = PEM_write_X509(file, certificate) == 1;
    // The file is closed first, even after a failed write, and a failing close counts as well
    // because buffered data may be written only then.
    return std::fclose(file) == 0 && written;
}

// Waits up to `milliseconds` for the peer to hang up, reading and dropping what it sends.
void WaitForHangUp(int socket, SSL* ssl, int milliseconds, const std::atomic<bool>& stopping)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (!stopping.load() && std::chrono::steady_clock::now() < end) {
        pollfd waiting = {socket, POLLIN, 0};
        // Short waits of 20 ms let the stop flag and the deadline be noticed soon, even if the
        // peer sends nothing.
        if (poll(&waiting, 1, 20) <= 0)
            continue;
        char scratch[512];
        const int got = ssl != nullptr ? SSL_read(ssl, scratch, sizeof(scratch))
                                       : int(recv(socket, scratch, sizeof(scratch), 0));
        // Zero is a hang-up; an error or a receive time-out ends the wait too.
        if (got <= 0)
            return;
    }
}

} // namespace

TestAuthority::TestAuthority()
{
    // mkdtemp writes the chosen name over the X's, so this has to be an array that can be changed.
    char pattern[] = "/tmp/kestrova-tls-XXXXXX";
    if (mkdtemp(pattern) == nullptr)
        return;
    // Set only once the folder exists, because the destructor deletes whatever folder is named
    // here. The early returns below leave `fReady` as it was, which users check through IsReady().
    fFolder = pattern;
    fTrustFile = fFolder + "/authority.pem";
    fOtherTrustFile = fFolder + "/other-authority.pem";
    fAuthorityKey = EVP_EC_gen("P-256");
    fOtherAuthorityKey = EVP_EC_gen("P-256");
    for (EVP_PKEY*& key : fKeys)
        key = EVP_EC_gen("P-256");
    if (fAuthorityKey == nullptr || fOtherAuthorityKey == nullptr || fKeys[0] == nullptr ||
        fKeys[1] == nullptr || fKeys[2] == nullptr)
        return;
    // Both authorities come first, as their names and keys are needed to sign the three server
    // certificates. Serial numbers 1 to 5 keep all five apart.
    fAuthority =
        MakeCertificate(fAuthorityKey, "Kestrova Test Authority", nullptr, nullptr, nullptr, 1);
    fOtherAuthority = MakeCertificate(fOtherAuthorityKey, "Kestrova Other Authority", nullptr,
                                      nullptr, nullptr, 2);
    if (fAuthority == nullptr || fOtherAuthority == nullptr)
        return;
    fCertificates[int(Served::kLoopback)] =
        MakeCertificate(fKeys[0], "127.0.0.1", "IP:127.0.0.1", fAuthority, fAuthorityKey, 3);
    fCertificates[int(Served::kOtherHostName)] = MakeCertificate(
        fKeys[1], "update.invalid", "DNS:update.invalid", fAuthority, fAuthorityKey, 4);
    // The same name and address as the kLoopback certificate, so the signer is the one difference
    // that matters to a client.
    fCertificates[int(Served::kUntrusted)] = MakeCertificate(
        fKeys[2], "127.0.0.1", "IP:127.0.0.1", fOtherAuthority, fOtherAuthorityKey, 5);
    fReady = fCertificates[0] != nullptr && fCertificates[1] != nullptr &&
             fCertificates[2] != nullptr && WritePem(fTrustFile, fAuthority) &&
             WritePem(fOtherTrustFile, fOtherAuthority);
}

TestAuthority::~TestAuthority()
{
    // The constructor may have stopped at any step; OpenSSL's free functions accept null, so
    // whatever was not made needs no check.
    for (X509* certificate : fCertificates)
        X509_free(certificate);
    for (EVP_PKEY* key : fKeys)
        EVP_PKEY_free(key);
    X509_free(fAuthority);
    X509_free(fOtherAuthority);
    EVP_PKEY_free(fAuthorityKey);
    EVP_PKEY_free(fOtherAuthorityKey);
    if (!fFolder.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(fFolder, ignored);
    }
}

// The authority keeps ownership. A server's context takes its own reference, so the caller must
// not free the result.
X509* TestAuthority::Certificate(Served served) const
{
    return fCertificates[int(served)];
}

EVP_PKEY* TestAuthority::Key(Served served) const
{
    return fKeys[int(served)];
}

LoopbackTlsServer::LoopbackTlsServer(const TestAuthority& authority, TestAuthority::Served served,
                                     ServerScript script)
    : fScript(std::move(script))
{
    // Each early return leaves the server without a thread and with its port unset, which is how a
    // test can tell that it did not start.
    if (!authority.IsReady())
        return;
    fContext = SSL_CTX_new(TLS_server_method());
    if (fContext == nullptr ||
        SSL_CTX_use_certificate(fContext, authority.Certificate(served)) != 1 ||
        SSL_CTX_use_PrivateKey(fContext, authority.Key(served)) != 1)
        return;
    fListener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fListener < 0)
        return;
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system pick a free one, which getsockname reads back after the bind, so
    // servers can run side by side.
    address.sin_port = 0;
    socklen_t length = sizeof(address);
    if (bind(fListener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        listen(fListener, 8) != 0 ||
        getsockname(fListener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return;
    fPort = ntohs(address.sin_port);
    // Started last, since Serve() uses the listener and the context at once.
    fThread = std::thread([this] { Serve(); });
}

LoopbackTlsServer::~LoopbackTlsServer()
{
    // The order matters: the thread uses the listener and the context until it is joined, so
    // neither may be released before that. It sees the flag within about 20 ms when idle.
    fStopping.store(true);
    if (fThread.joinable())
        fThread.join();
    if (fListener >= 0)
        close(fListener);
    SSL_CTX_free(fContext);
}

// Returns a copy made under the lock, so a test can go through it while the thread adds more.
std::vector<std::string> LoopbackTlsServer::Requests() const
{
    std::lock_guard<std::mutex> guard(fMutex);
    return fRequests;
}

void LoopbackTlsServer::Serve()
{
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
    while (!fStopping.load()) {
        pollfd waiting = {fListener, POLLIN, 0};
        if (poll(&waiting, 1, 20) <= 0)
            continue;
        const int connection = accept4(fListener, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0)
            continue;
        // Counted before the handshake, so a client that connects and sends nothing is counted as
        // well.
        fConnections.fetch_add(1);
        // Five seconds for a single read or write, so that a silent client cannot hold up the
        // destructor's join for good.
        timeval limit = {5, 0};
        setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));
        setsockopt(connection, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof(limit));
        // Connections are served one at a time; the next waits in the listen queue until this one
        // is closed.
        Answer(connection);
        close(connection);
    }
}

void LoopbackTlsServer::Answer(int socket)
{
    if (fScript.stallBeforeHandshake) {
        // The connection is accepted but no byte is sent. The wait ends early if the client gives
        // up or the server is stopped.
        WaitForHangUp(socket, nullptr, 5000, fStopping);
        return;
    }
    SSL* ssl = nullptr;
    if (fScript.tls) {
        ssl = SSL_new(fContext);
        if (ssl == nullptr || SSL_set_fd(ssl, socket) != 1 || SSL_accept(ssl) != 1) {
            // Also reached when SSL_new failed, as SSL_free accepts null. A client that rejects
            // the certificate ends up here, so its connection leaves no recorded request.
            SSL_free(ssl);
            // OpenSSL keeps errors in a queue for each thread; leftovers could be taken for errors
            // of the next connection.
            ERR_clear_error();
            return;
        }
    }
    std::string head;
    while (head.size() < kMaxRequestHead && head.find("\r\n\r\n") == std::string::npos) {
        char buffer[1024];
        const int got = ssl != nullptr ? SSL_read(ssl, buffer, sizeof(buffer))
                                       : int(recv(socket, buffer, sizeof(buffer), 0));
        if (got <= 0)
            break;
        head.append(buffer, size_t(got));
        if (ssl == nullptr)
            break; // a TLS greeting holds no end of head; one read is all it gets
    }
    // Recorded before the stall and the answer, which tests rely on: one waits for the request to
    // appear before cancelling, others read it as soon as Get() returns. A head that was cut off
    // is kept too.
    if (!head.empty()) {
        std::lock_guard<std::mutex> guard(fMutex);
        fRequests.push_back(head);
    }
    if (fScript.stallBeforeAnswerMs > 0)
        WaitForHangUp(socket, ssl, fScript.stallBeforeAnswerMs, fStopping);
    size_t sent = 0;
    // A write may take just part of the data: if 60 of 100 bytes go out, the next round sends 40
    // from offset 60.
    while (sent < fScript.answer.size() && !fStopping.load()) {
        const char* from = fScript.answer.data() + sent;
        const int count = int(fScript.answer.size() - sent);
        const int wrote =
            ssl != nullptr ? SSL_write(ssl, from, count) : int(send(socket, from, count, 0));
        if (wrote <= 0)
            break;
        sent += size_t(wrote);
    }
    if (ssl != nullptr) {
        // SSL_shutdown sends the close alert. SSL_free sends nothing, so without this step the
        // client sees the connection end with no TLS goodbye. The socket itself is closed by
        // Serve().
        if (fScript.closeNotify)
            SSL_shutdown(ssl);
        SSL_free(ssl);
    }
    ERR_clear_error();
}
