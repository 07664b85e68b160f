#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace molvanta::net {

using Headers = std::vector<std::pair<std::string, std::string>>;

// Time limits of outgoing exchanges, from the [HTTP] group of config.ini.
struct HttpTimeouts {
    std::chrono::seconds connect{10};
    // Longest silence while waiting for or reading the answer.
    std::chrono::seconds read{60};
    // Longest whole exchange, from connecting to the answer's last byte: a
    // service that trickles its answer holds a call no longer than this.
    std::chrono::seconds exchange{120};

    // Keys ConnectTimeout, ReadTimeout and ExchangeTimeout, in seconds; a
    // missing, zero or unreadable value keeps the default.
    static HttpTimeouts fromConfig();
};

// Whom TLS peers are checked against: the system's store, plus the CA
// certificates (PEM) of an optional file. Peers and host names are always
// verified.
struct HttpTrust {
    std::filesystem::path caFile;

    // Key CAFile of [HTTP]; a relative path is taken from the executable's folder.
    static HttpTrust fromConfig();
};

// Largest answer body read; a longer answer fails the exchange.
inline constexpr std::size_t defaultMaxAnswerBytes = 64 * 1024 * 1024;

// A text field or a file of a multipart/form-data body.
struct FormField {
    std::string name;
    std::string value;
};
struct FormFile {
    std::string name;             // the part's name
    std::filesystem::path path;   // sent under its own file name
    std::string contentType;      // empty: from the file's extension
};

// Media type of a file by its extension; application/octet-stream when unknown.
std::string mediaTypeFor(const std::filesystem::path& file);

// The exchange did not produce an HTTP answer (no connection, name not
// resolved, time-out, ...). The text is the transport's own message.
class TransportError : public std::runtime_error {
public:
    // How far the exchange got: the name did not resolve, no connection was
    // made, the TLS handshake (or the peer's verification) failed, or the
    // connection was made and no usable answer came.
    enum class Stage { Resolve, Connect, Tls, Answer };

    explicit TransportError(const std::string& message, Stage stage = Stage::Answer)
        : std::runtime_error(message), stage_(stage) {}
    Stage stage() const { return stage_; }

private:
    Stage stage_;
};

// "resolve", "connect", "TLS" or "answer".
const char* stageName(TransportError::Stage stage);

struct HttpResponse {
    int status = 0;
    std::string statusLine;  // e.g. "HTTP/1.1 401 Unauthorized"
    std::string body;
    Headers headers;  // as received, names in their original case

    std::string header(const std::string& name) const;  // case-insensitive; "" when absent
};

// An outgoing HTTP(S) client. One instance keeps its cookies and its
// connections for its whole life; it never uses a proxy, never follows a
// redirect and verifies TLS peers. While exchanges are called off (see
// common/exchange_stop.h) an exchange ends within a second as a
// TransportError. Not for use by two threads at a time.
class HttpClient {
public:
    explicit HttpClient(HttpTimeouts timeouts = HttpTimeouts::fromConfig(), HttpTrust trust = HttpTrust::fromConfig(),
                        std::size_t maxAnswerBytes = defaultMaxAnswerBytes);
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // Header lines sent with every request of this client.
    void setDefaultHeader(const std::string& name, const std::string& value);

    // Sends any verb; a non-empty body is sent for every verb, DELETE
    // included. HTTP error statuses are answers, not failures.
    HttpResponse request(const std::string& verb, const std::string& url, const std::string& body = {},
                         const Headers& headers = {});

    // POSTs a multipart/form-data body: the fields in order, then the files.
    // Its one Content-Type names the boundary. A file that cannot be read
    // fails the exchange.
    HttpResponse postMultipart(const std::string& url, const std::vector<FormField>& fields,
                               const std::vector<FormFile>& files, const Headers& headers = {});

    // Status of the last exchange that produced an answer; -1 before any.
    int lastStatus() const { return lastStatus_; }

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    Headers defaultHeaders_;
    int lastStatus_ = -1;
};

}  // namespace molvanta::net
