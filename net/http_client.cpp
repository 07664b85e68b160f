/*
 * Wraps one libcurl easy handle per HttpClient, so cookies and open connections carry over from
 * one request to the next. request and postMultipart set the URL, the verb or multipart body and
 * the header list, then Impl::perform points the handle's callbacks at a Reading and a Watch that
 * live on its stack, runs the transfer and turns every failure into a TransportError tagged with
 * the stage it cut short. The connect, read and exchange limits and an optional extra CA file come
 * from the "HTTP" settings. Requests on one client share the handle and its error buffer, so each
 * must finish before the next starts.
 */
#include "net/http_client.h"

#include "common/exchange_stop.h"
#include "common/settings.h"
#include "common/text.h"

#include <curl/curl.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>

namespace molvanta::net {

namespace {

// curl_global_init must run before the first easy handle is made; call_once makes it run once even
// when clients are built on several threads, and its result is not checked.
void globalInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Whole positive seconds.
std::chrono::seconds secondsSetting(const std::string& key, std::chrono::seconds fallback) {
    // duration_cast drops any fraction of the value read, so a finer duration of 1.5 s becomes 1
    // s.
    return std::chrono::duration_cast<std::chrono::seconds>(readSeconds("HTTP", key, fallback));
}

// Where an answer is read into, with the cap on its size.
struct Reading {
    // Refers to the HttpResponse local to perform, so a Reading must not outlive that call.
    HttpResponse& response;
    std::size_t maxBytes;
    // Set by appendBody when a chunk would pass the cap; libcurl itself only reports a write
    // error, so perform checks this flag to give the size as the reason.
    bool tooLarge = false;
};

// The time limits of one exchange, watched from libcurl's progress
// callback (called at least once a second, connecting included):
// - the read time-out: no byte has gone either way for that long once the
//   connection stands (connecting has its own time-out). libcurl's
//   low-speed limit averages over several seconds, so a request body sent
//   just before would delay it;
// - the exchange time-out: the whole exchange, however the bytes trickle;
// - a stop that calls off the exchanges under way.
struct Watch {
    CURL* handle;
    std::chrono::seconds silenceLimit;
    std::chrono::steady_clock::time_point deadline;
    // When progress was last seen; it also moves forward on every callback while still connecting,
    // so the silence clock starts only once the transfer begins.
    std::chrono::steady_clock::time_point last = std::chrono::steady_clock::now();
    // The byte totals from the previous callback, compared with the new ones to detect any
    // movement either way.
    curl_off_t received = 0, sent = 0;
    // Records why the callback aborted, since libcurl reports every such abort with the same code
    // and perform must tell the causes apart.
    enum class Ended { No, Silence, Deadline, Abandoned } ended = Ended::No;
};

// Checks run in a fixed order: a stop first, then the deadline, then silence. A non-zero return
// aborts the transfer. Example: with silenceLimit 30 s and totals unchanged since last was set at
// 10 s, a callback at 40 s ends the exchange as Silence. The download and upload totals libcurl
// passes are ignored.
int watchExchange(void* target, curl_off_t, curl_off_t received, curl_off_t, curl_off_t sent) {
    auto* watch = static_cast<Watch*>(target);
    const auto now = std::chrono::steady_clock::now();
    if (exchangesCalledOff()) {
        watch->ended = Watch::Ended::Abandoned;
        return 1;  // aborts the transfer
    }
    if (now >= watch->deadline) {
        watch->ended = Watch::Ended::Deadline;
        return 1;
    }
    curl_off_t transferStarted = 0;  // microseconds from the start; 0 while still connecting
    curl_easy_getinfo(watch->handle, CURLINFO_PRETRANSFER_TIME_T, &transferStarted);
    // Still connecting, or any change in either total, resets the silence clock, so silence is
    // measured from the last byte moved or from the start of the transfer.
    if (transferStarted == 0 || received != watch->received || sent != watch->sent) {
        watch->received = received;
        watch->sent = sent;
        watch->last = now;
    } else if (now - watch->last >= watch->silenceLimit) {
        watch->ended = Watch::Ended::Silence;
        return 1;
    }
    return 0;
}

// The cap is checked before appending, so the body never grows past maxBytes. Example: maxBytes
// 1000, body 900, chunk 200 gives 1100 > 1000, so the flag is set and nothing is appended; a chunk
// that brings the body to exactly 1000 is accepted.
std::size_t appendBody(char* data, std::size_t size, std::size_t count, void* target) {
    auto* reading = static_cast<Reading*>(target);
    if (reading->response.body.size() + size * count > reading->maxBytes) {
        reading->tooLarge = true;
        return 0;  // ends the transfer with a write error
    }
    reading->response.body.append(data, size * count);
    return size * count;
}

// Only CR and LF are stripped from the end and only leading blanks from the value; names are kept
// as sent. Lines without a colon, such as the blank line that ends the headers, are skipped, and
// repeated names are all kept in arrival order.
std::size_t appendHeader(char* data, std::size_t size, std::size_t count, void* target) {
    auto& response = static_cast<Reading*>(target)->response;
    auto* headers = &response.headers;
    std::string line(data, size * count);
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
    if (line.rfind("HTTP/", 0) == 0) {
        headers->clear();  // a new status line (after a 100 Continue) starts over
        response.statusLine = line;
    } else if (const auto colon = line.find(':'); colon != std::string::npos) {
        auto value = line.substr(colon + 1);
        value.erase(0, value.find_first_not_of(" \t"));
        headers->emplace_back(line.substr(0, colon), value);
    }
    return size * count;
}

// Owns the header list and frees it on scope exit; libcurl keeps only the pointer, so the list
// must live until perform returns, and each request installs its own list before performing.
struct SList {
    curl_slist* list = nullptr;
    ~SList() { curl_slist_free_all(list); }
    void add(const std::string& line) {
        auto* grown = curl_slist_append(list, line.c_str());
        // curl_slist_append returns null on failure and leaves the old list untouched, so list is
        // replaced only on success and the destructor still frees what was built.
        if (grown == nullptr) throw TransportError("Out of memory building the request headers");
        list = grown;
    }
};

// Defaults come first, then the per-call headers, with no merging, so a name present in both is
// sent twice. A bare "Expect:" tells libcurl to drop its own Expect header.
void addHeaderLines(SList& lines, const Headers& defaults, const Headers& headers) {
    for (const auto& [name, value] : defaults) lines.add(name + ": " + value);
    for (const auto& [name, value] : headers) lines.add(name + ": " + value);
    lines.add("Expect:");  // send the body at once, no 100-continue round trip
}

// Adds the configured CA file to the store that libcurl filled from the
// system's certificates.
CURLcode addTrustedCertificates(CURL*, void* sslContext, void* caFile) {
    // Runs when libcurl creates the SSL context and adds to the store rather than replacing it, so
    // the system certificates stay trusted. A file that cannot be loaded fails the handshake with
    // CURLE_SSL_CACERT_BADFILE, which stageOf reports as TLS.
    X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(sslContext));
    const auto& path = *static_cast<const std::filesystem::path*>(caFile);
    return X509_STORE_load_file(store, path.c_str()) == 1 ? CURLE_OK : CURLE_SSL_CACERT_BADFILE;
}

// The destructor clears CURLOPT_MIMEPOST before freeing, so the handle never keeps a pointer to a
// freed body into the next request.
struct Mime {
    CURL* handle;
    curl_mime* mime;
    explicit Mime(CURL* h) : handle(h), mime(curl_mime_init(h)) {
        if (mime == nullptr) throw TransportError("Out of memory building the multipart body");
    }
    ~Mime() {
        curl_easy_setopt(handle, CURLOPT_MIMEPOST, nullptr);
        curl_mime_free(mime);
    }
    curl_mimepart* addPart(const std::string& name) {
        curl_mimepart* part = curl_mime_addpart(mime);
        if (part == nullptr || curl_mime_name(part, name.c_str()) != CURLE_OK)
            throw TransportError("Out of memory building the multipart body");
        return part;
    }
};

}  // namespace

// The extension is lowercased before lookup, so "scan.TIFF" gives image/tiff; an unknown extension
// or a file without one gives application/octet-stream. The table is built once, on first use.
std::string mediaTypeFor(const std::filesystem::path& file) {
    static const std::map<std::string, std::string> types = {
        {".pdf", "application/pdf"},   {".jpg", "image/jpeg"},      {".jpeg", "image/jpeg"},
        {".png", "image/png"},         {".gif", "image/gif"},       {".bmp", "image/bmp"},
        {".tif", "image/tiff"},        {".tiff", "image/tiff"},     {".txt", "text/plain"},
        {".csv", "text/csv"},          {".xml", "application/xml"}, {".json", "application/json"},
        {".zip", "application/zip"},   {".doc", "application/msword"},
        {".docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
        {".xls", "application/vnd.ms-excel"},
        {".xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
        {".kml", "application/vnd.google-earth.kml+xml"}, {".kmz", "application/vnd.google-earth.kmz"},
        {".shp", "application/octet-stream"}};
    const auto found = types.find(toLowerAscii(file.extension().string()));
    return found == types.end() ? "application/octet-stream" : found->second;
}

// An empty setting leaves caFile empty, which configure reads as "system store only"; any other
// name is resolved with besideExecutable.
HttpTrust HttpTrust::fromConfig() {
    HttpTrust trust;
    const std::string file = readSetting("HTTP", "CAFile", "");
    if (file.empty()) return trust;
    trust.caFile = besideExecutable(file);
    return trust;
}

// Each setting missing from the "HTTP" section keeps the default already held in HttpTimeouts.
HttpTimeouts HttpTimeouts::fromConfig() {
    HttpTimeouts timeouts;
    timeouts.connect = secondsSetting("ConnectTimeout", timeouts.connect);
    timeouts.read = secondsSetting("ReadTimeout", timeouts.read);
    timeouts.exchange = secondsSetting("ExchangeTimeout", timeouts.exchange);
    return timeouts;
}

// Name matching ignores case and returns the first of any repeated header; a missing header and
// one sent with an empty value both give an empty string.
std::string HttpResponse::header(const std::string& name) const {
    for (const auto& [key, value] : headers) {
        if (equalsIgnoringCase(key, name)) return value;
    }
    return {};
}

// Impl is always heap-allocated through unique_ptr, so the error buffer and trust.caFile that
// libcurl points to keep a fixed address for the handle's whole life.
struct HttpClient::Impl {
    CURL* handle = nullptr;
    HttpTimeouts timeouts;
    HttpTrust trust;
    std::size_t maxAnswerBytes;
    char error[CURL_ERROR_SIZE] = {};

    // trust is moved in before configure runs, because configure hands libcurl a pointer to the
    // stored trust.caFile.
    Impl(HttpTimeouts t, HttpTrust tr, std::size_t maxBytes) : timeouts(t), trust(std::move(tr)), maxAnswerBytes(maxBytes) {
        globalInit();
        handle = curl_easy_init();
        if (handle == nullptr) throw TransportError("Could not create an HTTP client");
        configure();
    }
    ~Impl() { curl_easy_cleanup(handle); }

    // Set once: the handle keeps its cookies and connections between requests.
    void configure() {
        // An empty file name turns on the in-memory cookie engine without reading any file.
        curl_easy_setopt(handle, CURLOPT_COOKIEFILE, "");  // in-memory cookie engine
        curl_easy_setopt(handle, CURLOPT_PROXY, "");       // never the environment's proxy
        // Redirects are not followed; a 3xx answer is returned to the caller as it is.
        curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
        // Keeps libcurl from using signals, which matter for name-resolution time-outs in a
        // multi-threaded program.
        curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, static_cast<long>(timeouts.connect.count()));
        // Without this the progress callback, and with it every limit in Watch, would never run.
        curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, &watchExchange);
        curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, error);
        curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &appendBody);
        curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, &appendHeader);
        curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
        if (!trust.caFile.empty()) {
            curl_easy_setopt(handle, CURLOPT_SSL_CTX_FUNCTION, &addTrustedCertificates);
            curl_easy_setopt(handle, CURLOPT_SSL_CTX_DATA, &trust.caFile);
        }
    }

    // The watch causes are checked before the size flag and the curl code, so an abort by the
    // callback is reported with its own reason. Example: exchange 60 s gives limit 60 s and
    // CURLOPT_TIMEOUT_MS 61000. A CURLE_OPERATION_TIMEDOUT seen before the limit, such as the
    // connect time-out, falls through to the generic branch instead. HTTP error statuses do not
    // throw; they are returned in response.status.
    HttpResponse perform(const SList& lines) {
        curl_easy_setopt(handle, CURLOPT_HTTPHEADER, lines.list);
        HttpResponse response;
        Reading reading{response, maxAnswerBytes};
        curl_easy_setopt(handle, CURLOPT_WRITEDATA, &reading);
        curl_easy_setopt(handle, CURLOPT_HEADERDATA, &reading);
        const auto started = std::chrono::steady_clock::now();
        // A year stands for "never" and keeps the clock's arithmetic in range.
        const auto limit = std::min<std::chrono::seconds>(timeouts.exchange, std::chrono::hours(24 * 365));
        Watch watch{handle, timeouts.read, started + limit};
        curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &watch);
        // A second line of defence, should the callback not be called.
        curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS,
                         static_cast<long>(std::chrono::milliseconds(limit).count() + 1000));
        // reading and watch are locals; the handle keeps pointers to them after this call, and
        // each perform replaces them before the next transfer.
        const CURLcode code = curl_easy_perform(handle);
        if (watch.ended == Watch::Ended::Silence)
            throw TransportError("No answer within " + std::to_string(timeouts.read.count()) + " s (read time-out)");
        if (watch.ended == Watch::Ended::Deadline ||
            (code == CURLE_OPERATION_TIMEDOUT && std::chrono::steady_clock::now() - started >= limit))
            throw TransportError("No whole answer within " + std::to_string(timeouts.exchange.count()) +
                                     " s (exchange time-out)",
                                 stageOf(code));
        if (watch.ended == Watch::Ended::Abandoned)
            throw TransportError("Exchange abandoned: the server is stopping", stageOf(code));
        if (reading.tooLarge)
            throw TransportError("The answer is larger than " + std::to_string(maxAnswerBytes) + " bytes");
        if (code != CURLE_OK) {
            const auto stage = stageOf(code);
            std::string text = failureText(code);
            // curl says "Couldn't connect to server"; the system's word tells a
            // refusal from an unreachable network.
            long osError = 0;
            // Example: a connect failure with OS error ECONNREFUSED gets "(Connection refused)"
            // appended to curl's text.
            if (stage == TransportError::Stage::Connect &&
                curl_easy_getinfo(handle, CURLINFO_OS_ERRNO, &osError) == CURLE_OK && osError != 0)
                text += " (" + std::string(std::strerror(static_cast<int>(osError))) + ")";
            throw TransportError(text, stage);
        }
        long status = 0;
        // The status stays 0 if libcurl recorded no response code.
        curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
        response.status = static_cast<int>(status);
        return response;
    }

    // Every verb option is set on each request so nothing of the previous
    // verb leaks into this one.
    void setVerb(const std::string& verb, const std::string& body) {
        // Both options are reset first, because after a HEAD NOBODY would stay 1 and a following
        // GET would fetch no body.
        curl_easy_setopt(handle, CURLOPT_NOBODY, 0L);
        curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, nullptr);
        if (verb == "HEAD") {
            curl_easy_setopt(handle, CURLOPT_NOBODY, 1L);
            return;
        }
        // A GET carrying a body does not stop here; it is sent like a POST body with "GET" as the
        // custom verb.
        if (verb == "GET" && body.empty()) {
            curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
            return;
        }
        // The explicit size lets the body hold zero bytes and be empty. libcurl does not copy
        // POSTFIELDS, so body must live until perform returns; request holds it across that call.
        curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
        curl_easy_setopt(handle, CURLOPT_POSTFIELDS, body.data());
        if (verb != "POST") curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, verb.c_str());
    }

    // Codes that name their own step are mapped directly. Any other code is placed by timing: a
    // connect time of 0 means Connect, an https scheme with no handshake time means TLS, otherwise
    // Answer. Example: a read time-out after an https handshake completed gives Answer.
    TransportError::Stage stageOf(CURLcode code) const {
        using Stage = TransportError::Stage;
        switch (code) {
            case CURLE_COULDNT_RESOLVE_HOST:
            case CURLE_COULDNT_RESOLVE_PROXY: return Stage::Resolve;
            case CURLE_COULDNT_CONNECT: return Stage::Connect;
            case CURLE_SSL_CONNECT_ERROR:
            case CURLE_PEER_FAILED_VERIFICATION:
            case CURLE_SSL_CERTPROBLEM:
            case CURLE_SSL_CIPHER:
            case CURLE_SSL_CACERT_BADFILE:
            case CURLE_SSL_ISSUER_ERROR:
            case CURLE_SSL_CRL_BADFILE: return Stage::Tls;
            default: break;
        }
        // A time-out (or any other failure) belongs to the step it cut short.
        curl_off_t connected = 0, handshaken = 0;
        curl_easy_getinfo(handle, CURLINFO_CONNECT_TIME_T, &connected);
        if (connected == 0) return Stage::Connect;
        char* scheme = nullptr;
        curl_easy_getinfo(handle, CURLINFO_SCHEME, &scheme);
        curl_easy_getinfo(handle, CURLINFO_APPCONNECT_TIME_T, &handshaken);
        if (scheme && toLowerAscii(scheme) == "https" && handshaken == 0) return Stage::Tls;
        return Stage::Answer;
    }

    std::string failureText(CURLcode code) const {
        // libcurl writes a detailed message into error on failure; request and postMultipart clear
        // it first, so an empty buffer means this call left none and the generic text for the code
        // is used.
        return error[0] != '\0' ? std::string(error) : std::string(curl_easy_strerror(code));
    }
};

// Answer breaks out of the switch to the final return, so an out-of-range value also gives
// "answer".
const char* stageName(TransportError::Stage stage) {
    switch (stage) {
        case TransportError::Stage::Resolve: return "resolve";
        case TransportError::Stage::Connect: return "connect";
        case TransportError::Stage::Tls: return "TLS";
        case TransportError::Stage::Answer: break;
    }
    return "answer";
}

HttpClient::HttpClient(HttpTimeouts timeouts, HttpTrust trust, std::size_t maxAnswerBytes)
    : impl_(std::make_unique<Impl>(timeouts, std::move(trust), maxAnswerBytes)) {}

// Defined here, where Impl is a complete type, as unique_ptr needs in order to delete it.
HttpClient::~HttpClient() = default;

// Matching ignores case; a match keeps its position and first spelling and takes the new value.
// Example: setting "Accept" then "accept" leaves one entry named "Accept" with the second value.
void HttpClient::setDefaultHeader(const std::string& name, const std::string& value) {
    for (auto& [key, existing] : defaultHeaders_) {
        if (equalsIgnoringCase(key, name)) {
            existing = value;
            return;
        }
    }
    defaultHeaders_.emplace_back(name, value);
}

HttpResponse HttpClient::request(const std::string& verb, const std::string& url, const std::string& body,
                                 const Headers& headers) {
    // Clears the previous message so failureText cannot report an earlier request's error.
    impl_->error[0] = '\0';
    curl_easy_setopt(impl_->handle, CURLOPT_URL, url.c_str());
    impl_->setVerb(verb, body);
    SList lines;
    addHeaderLines(lines, defaultHeaders_, headers);
    // lastStatus_ changes only when perform returns; a TransportError leaves the previous status
    // in place.
    const auto response = impl_->perform(lines);
    lastStatus_ = response.status;
    return response;
}

// Text fields are added first, then files. libcurl reads each file while perform runs, not while
// the body is built. mime lives until the function returns, so it outlasts perform, and its
// destructor detaches it from the handle even when perform throws.
HttpResponse HttpClient::postMultipart(const std::string& url, const std::vector<FormField>& fields,
                                       const std::vector<FormFile>& files, const Headers& headers) {
    impl_->error[0] = '\0';
    Mime mime(impl_->handle);  // detaches itself from the handle when it goes
    for (const auto& field : fields) {
        if (curl_mime_data(mime.addPart(field.name), field.value.data(), field.value.size()) != CURLE_OK)
            throw TransportError("Out of memory building the multipart body");
    }
    for (const auto& file : files) {
        // Only checks that the file can be opened now, to give a clear error before anything is
        // sent.
        if (!std::ifstream(file.path, std::ios::binary)) throw TransportError("Cannot read " + file.path.string());
        curl_mimepart* part = mime.addPart(file.name);
        // An empty contentType falls back to a type guessed from the file extension.
        const std::string type = file.contentType.empty() ? mediaTypeFor(file.path) : file.contentType;
        if (curl_mime_filedata(part, file.path.c_str()) != CURLE_OK || curl_mime_type(part, type.c_str()) != CURLE_OK)
            throw TransportError("Cannot read " + file.path.string());
    }
    curl_easy_setopt(impl_->handle, CURLOPT_URL, url.c_str());
    // A previous request may have left a custom verb or NOBODY set, and either would change what
    // this POST sends.
    curl_easy_setopt(impl_->handle, CURLOPT_CUSTOMREQUEST, nullptr);
    curl_easy_setopt(impl_->handle, CURLOPT_NOBODY, 0L);
    curl_easy_setopt(impl_->handle, CURLOPT_MIMEPOST, mime.mime);
    SList lines;
    addHeaderLines(lines, defaultHeaders_, headers);
    const auto response = impl_->perform(lines);
    lastStatus_ = response.status;
    return response;
}

}  // namespace molvanta::net
