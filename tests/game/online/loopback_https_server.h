#pragma once
// A small HTTP/1.1 server on 127.0.0.1 for the libcurl backend's tests: TLS
// through OpenSSL with a certificate made on the spot, or plain. It answers
// one request per connection from a table of replies by path and records
// what arrived. It runs on its own thread and stops with the object.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace tvtest {

// A self-signed certificate for the address 127.0.0.1 and its key, in PEM.
struct LoopbackCertificate {
    std::string certificatePem;
    std::string keyPem;
};
bool makeLoopbackCertificate(LoopbackCertificate* out);

// A file holding text, removed with the object (a CA file for the client).
class TempTextFile {
public:
    explicit TempTextFile(const std::string& text);
    ~TempTextFile();
    TempTextFile(const TempTextFile&) = delete;
    TempTextFile& operator=(const TempTextFile&) = delete;
    const char* path() const { return m_path.c_str(); }
    bool ok() const { return !m_path.empty(); }

private:
    std::string m_path;
};

struct LoopbackReply {
    int status = 200;
    std::vector<std::string> headerLines; // without CR LF
    std::string body;
    bool silent = false; // never answers; the connection stays open until stop
};

struct LoopbackRequest {
    bool tls = false;
    std::string method, path;
    std::vector<std::string> headerLines; // as sent, without CR LF
    std::string body;
};

class LoopbackHttpServer {
public:
    LoopbackHttpServer() = default;
    ~LoopbackHttpServer() { stop(); }
    LoopbackHttpServer(const LoopbackHttpServer&) = delete;
    LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

    // tls null: plain HTTP. Paths without a reply get 404.
    bool start(const LoopbackCertificate* tls, std::vector<std::pair<std::string, LoopbackReply>> replies);
    void stop();
    uint16_t port() const { return m_port; }
    std::string url(const char* scheme, const char* path) const;

    std::vector<LoopbackRequest> requests() const;
    // Connections whose TLS handshake failed.
    int handshakeFailures() const { return m_handshakeFailures.load(); }
    // Connections that began with something other than a request line.
    int notHttp() const { return m_notHttp.load(); }

private:
    void run();
    void serve(int fd);

    void* m_context = nullptr; // SSL_CTX, null for plain HTTP
    int m_listen = -1;
    int m_stop = -1; // an eventfd the thread also waits on
    uint16_t m_port = 0;
    std::vector<std::pair<std::string, LoopbackReply>> m_replies;
    mutable std::mutex m_mutex;
    std::vector<LoopbackRequest> m_requests;
    std::atomic<int> m_handshakeFailures{0};
    std::atomic<int> m_notHttp{0};
    std::thread m_thread;
};

} // namespace tvtest
