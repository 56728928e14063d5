/*
 * Answers HTTP requests from a fixed table of replies, and makes the certificate and temporary
 * file a TLS client needs to talk to it. start() prepares the TLS context and the listening
 * socket, then launches a thread that runs run(), which accepts one connection at a time and hands
 * it to serve(). serve() does the optional handshake, reads and parses the request, records it
 * under the mutex and replies. stop() wakes that thread through an eventfd and joins it before it
 * closes the descriptors and frees the context, because the thread uses them without a lock.
 */
#include "tests/game/online/loopback_https_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <strings.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace tvtest {

namespace {

// The data pointer refers to memory the BIO owns and has no terminating zero, so the text is
// copied out by length and stays valid after BIO_free.
std::string bioText(BIO* bio)
{
    char* data = nullptr;
    const long n = BIO_get_mem_data(bio, &data);
    return n > 0 ? std::string(data, size_t(n)) : std::string();
}

// The certificate is passed as both issuer and subject because it signs itself. X509_add_ext
// stores a copy, so the extension built here is freed whether or not adding it worked.
bool addExtension(X509* certificate, int nid, const char* value)
{
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, certificate, certificate, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    if (!extension)
        return false;
    const bool ok = X509_add_ext(certificate, extension, -1) == 1;
    X509_EXTENSION_free(extension);
    return ok;
}

// One connection, TLS or not.
struct Channel {
    int fd;
    SSL* ssl;
    // Both branches return a positive byte count, or zero or less at the end of the stream or on
    // an error, so callers need only one test.
    long read(char* out, size_t n) { return ssl ? SSL_read(ssl, out, int(n)) : long(::read(fd, out, n)); }
    bool write(const std::string& text)
    {
        size_t done = 0;
        // One call may take only part of the text, so the loop continues from the bytes already
        // sent.
        while (done < text.size()) {
            const long n = ssl ? SSL_write(ssl, text.data() + done, int(text.size() - done))
                               : long(::write(fd, text.data() + done, text.size() - done));
            if (n <= 0)
                return false;
            done += size_t(n);
        }
        return true;
    }
};

const char* reasonText(int status)
{
    return status == 200 ? "OK" : status == 404 ? "Not Found" : "Status";
}

} // namespace

bool makeLoopbackCertificate(LoopbackCertificate* out)
{
    static std::atomic<long> serial{1};
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* certificate = X509_new();
    BIO* certificateBio = BIO_new(BIO_s_mem());
    BIO* keyBio = BIO_new(BIO_s_mem());
    bool ok = key && certificate && certificateBio && keyBio;
    if (ok) {
        // Version numbers are encoded from zero, so 2 means X.509 v3, the version that allows
        // extensions.
        X509_set_version(certificate, 2);
        ASN1_INTEGER_set(X509_get_serialNumber(certificate), serial++);
        X509_gmtime_adj(X509_getm_notBefore(certificate), -3600);
        X509_gmtime_adj(X509_getm_notAfter(certificate), 24 * 3600);
        X509_set_pubkey(certificate, key);
        X509_NAME* name = X509_get_subject_name(certificate);
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1,
                                   -1, 0);
        // Issuer equal to subject makes the certificate its own root, so a client can use this
        // same PEM as its CA file.
        X509_set_issuer_name(certificate, name);
        // The signature covers the names, key and extensions, so signing comes after all of them
        // are set. The address goes into the subject alternative name as an IP entry, which is
        // what clients compare with a numeric host.
        ok = addExtension(certificate, NID_basic_constraints, "critical,CA:TRUE") &&
             addExtension(certificate, NID_subject_alt_name, "IP:127.0.0.1") &&
             X509_sign(certificate, key, EVP_sha256()) > 0 && PEM_write_bio_X509(certificateBio, certificate) == 1 &&
             PEM_write_bio_PrivateKey(keyBio, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
    }
    if (ok) {
        out->certificatePem = bioText(certificateBio);
        out->keyPem = bioText(keyBio);
    }
    // These free functions accept null, so one cleanup path serves success and a partly failed
    // setup. On failure, out is left untouched.
    BIO_free(certificateBio);
    BIO_free(keyBio);
    X509_free(certificate);
    EVP_PKEY_free(key);
    return ok;
}

TempTextFile::TempTextFile(const std::string& text)
{
    const char* folder = getenv("TMPDIR");
    std::string pattern = std::string(folder && *folder ? folder : "/tmp") + "/tv_http_test_XXXXXX";
    // mkstemp replaces the six X characters in place, so pattern holds the real file name
    // afterwards.
    const int fd = mkstemp(pattern.data());
    if (fd < 0)
        return;
    // A short write counts as a failure: the file is removed and m_path stays empty, which makes
    // ok() false.
    const bool written = ::write(fd, text.data(), text.size()) == ssize_t(text.size());
    ::close(fd);
    if (written)
        m_path = pattern;
    else
        unlink(pattern.c_str());
}

TempTextFile::~TempTextFile()
{
    if (!m_path.empty())
        unlink(m_path.c_str());
}

bool LoopbackHttpServer::start(const LoopbackCertificate* tls,
                               std::vector<std::pair<std::string, LoopbackReply>> replies)
{
    if (m_thread.joinable())
        return false;
    // The table is filled before the thread starts and not changed while it runs, so serve() reads
    // it without the mutex.
    m_replies = std::move(replies);
    if (tls) {
        SSL_CTX* context = SSL_CTX_new(TLS_server_method());
        BIO* certificateBio = BIO_new_mem_buf(tls->certificatePem.data(), int(tls->certificatePem.size()));
        BIO* keyBio = BIO_new_mem_buf(tls->keyPem.data(), int(tls->keyPem.size()));
        X509* certificate = certificateBio ? PEM_read_bio_X509(certificateBio, nullptr, nullptr, nullptr) : nullptr;
        EVP_PKEY* key = keyBio ? PEM_read_bio_PrivateKey(keyBio, nullptr, nullptr, nullptr) : nullptr;
        const bool ok = context && certificate && key && SSL_CTX_use_certificate(context, certificate) == 1 &&
                        SSL_CTX_use_PrivateKey(context, key) == 1;
        // The context holds its own references to the certificate and key, so the local ones are
        // released on both paths.
        X509_free(certificate);
        EVP_PKEY_free(key);
        BIO_free(certificateBio);
        BIO_free(keyBio);
        if (!ok) {
            SSL_CTX_free(context);
            return false;
        }
        m_context = context;
    }
    m_listen = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    m_stop = eventfd(0, EFD_CLOEXEC);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The port in address is still zero, so bind lets the system choose a free one and getsockname
    // reads it back. Since listening begins before the thread does, a client may connect as soon
    // as start() returns.
    if (m_listen < 0 || m_stop < 0 || bind(m_listen, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(m_listen, 8) != 0 || getsockname(m_listen, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        stop();
        return false;
    }
    m_port = ntohs(address.sin_port);
    m_thread = std::thread([this] { run(); });
    return true;
}

// May be called repeatedly or after a failed start(): descriptors return to -1 and the context to
// null. Recorded requests and counters are kept.
void LoopbackHttpServer::stop()
{
    if (m_thread.joinable()) {
        const uint64_t one = 1;
        // Nothing reads the eventfd, so it stays readable. A silent reply wakes in serve(), and
        // run() then sees the same signal and returns.
        [[maybe_unused]] const ssize_t n = ::write(m_stop, &one, sizeof one);
        m_thread.join();
    }
    if (m_listen >= 0)
        ::close(m_listen);
    if (m_stop >= 0)
        ::close(m_stop);
    m_listen = m_stop = -1;
    SSL_CTX_free(static_cast<SSL_CTX*>(m_context));
    m_context = nullptr;
}

std::string LoopbackHttpServer::url(const char* scheme, const char* path) const
{
    return std::string(scheme) + "://127.0.0.1:" + std::to_string(m_port) + path;
}

std::vector<LoopbackRequest> LoopbackHttpServer::requests() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_requests;
}

void LoopbackHttpServer::run()
{
    for (;;) {
        pollfd fds[2] = {{m_listen, POLLIN, 0}, {m_stop, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0)
            continue;
        // Checked before accepting, so connections still queued at stop are not served.
        if (fds[1].revents)
            return;
        const int fd = accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        // A client that stops halfway cannot hold the server (and the test's stop) for long.
        const timeval limit{10, 0};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
        serve(fd);
        ::close(fd);
    }
}

void LoopbackHttpServer::serve(int fd)
{
    Channel channel{fd, nullptr};
    if (m_context) {
        channel.ssl = SSL_new(static_cast<SSL_CTX*>(m_context));
        if (!channel.ssl || SSL_set_fd(channel.ssl, fd) != 1 || SSL_accept(channel.ssl) != 1) {
            ++m_handshakeFailures;
            SSL_free(channel.ssl);
            // OpenSSL's error queue belongs to the thread, so leftovers from this handshake could
            // distort the error state of the next connection.
            ERR_clear_error();
            return;
        }
    }
    LoopbackRequest request;
    request.tls = channel.ssl != nullptr;
    std::string text;
    char chunk[4096];
    size_t headEnd;
    while ((headEnd = text.find("\r\n\r\n")) == std::string::npos && text.size() < 65536) {
        const long n = channel.read(chunk, sizeof chunk);
        if (n <= 0)
            break;
        text.append(chunk, size_t(n));
        // A TLS greeting (or anything else that is no request line) at a plain server.
        if (text[0] < 'A' || text[0] > 'Z') {
            ++m_notHttp;
            return;
        }
    }
    bool whole = headEnd != std::string::npos;
    size_t contentLength = 0;
    if (whole) {
        size_t at = 0;
        bool first = true;
        while (at < headEnd) {
            const size_t end = text.find("\r\n", at);
            const std::string line = text.substr(at, end - at);
            at = end + 2;
            if (first) {
                const size_t space = line.find(' ');
                request.method = line.substr(0, space);
                // For "GET /a HTTP/1.1" the spaces are at 3 and 6, so the path starts at 4 and has
                // 6 - 3 - 1 = 2 characters.
                request.path = line.substr(space + 1, line.find(' ', space + 1) - space - 1);
                first = false;
                continue;
            }
            request.headerLines.push_back(line);
            if (strncasecmp(line.c_str(), "Content-Length:", 15) == 0)
                contentLength = size_t(strtoul(line.c_str() + 15, nullptr, 10));
        }
        // The first reads may already have brought part of the body, so only the rest is read
        // below.
        request.body = text.substr(headEnd + 4);
        while (request.body.size() < contentLength) {
            const long n = channel.read(chunk, sizeof chunk);
            if (n <= 0)
                break;
            request.body.append(chunk, size_t(n));
        }
        // Without a Content-Length the expected size is 0. A body that is shorter or longer than
        // announced is neither recorded nor answered.
        whole = request.body.size() == contentLength;
    }
    if (whole) {
        LoopbackReply reply;
        reply.status = 404;
        // The loop does not stop at a match, so the last entry wins if a path is listed twice.
        for (const auto& [path, answer] : m_replies)
            if (path == request.path)
                reply = answer;
        {
            // Recorded before the answer, so a client that has its reply finds the request here.
            std::lock_guard<std::mutex> lock(m_mutex);
            m_requests.push_back(request);
        }
        if (reply.silent) {
            // Waits for stop only, repeating if poll fails. The single thread serves no other
            // connection meanwhile.
            pollfd stopping{m_stop, POLLIN, 0};
            while (poll(&stopping, 1, -1) < 0) {
            }
        } else {
            std::string head = "HTTP/1.1 " + std::to_string(reply.status) + " " + reasonText(reply.status) + "\r\n";
            head += "Content-Length: " + std::to_string(reply.body.size()) + "\r\nConnection: close\r\n";
            for (const std::string& line : reply.headerLines)
                head += line + "\r\n";
            channel.write(head + "\r\n" + reply.body);
        }
    }
    if (channel.ssl) {
        // Sends the TLS close notice, so the client can tell a finished reply from a cut
        // connection.
        SSL_shutdown(channel.ssl);
        SSL_free(channel.ssl);
    }
}

} // namespace tvtest
