#include "net/http_client.h"

#include "common/settings.h"
#include "common/text.h"

#include <curl/curl.h>

#include <mutex>

namespace molvanta::net {

namespace {

void globalInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::chrono::seconds secondsSetting(const std::string& key, std::chrono::seconds fallback) {
    try {
        const long value = std::stol(readSetting("HTTP", key, ""));
        return value > 0 ? std::chrono::seconds(value) : fallback;
    } catch (const std::exception&) {
        return fallback;
    }
}

std::size_t appendBody(char* data, std::size_t size, std::size_t count, void* target) {
    static_cast<std::string*>(target)->append(data, size * count);
    return size * count;
}

std::size_t appendHeader(char* data, std::size_t size, std::size_t count, void* target) {
    auto* headers = static_cast<Headers*>(target);
    std::string line(data, size * count);
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
    if (line.rfind("HTTP/", 0) == 0) {
        headers->clear();  // a new status line (after a 100 Continue) starts over
    } else if (const auto colon = line.find(':'); colon != std::string::npos) {
        auto value = line.substr(colon + 1);
        value.erase(0, value.find_first_not_of(" \t"));
        headers->emplace_back(line.substr(0, colon), value);
    }
    return size * count;
}

struct SList {
    curl_slist* list = nullptr;
    ~SList() { curl_slist_free_all(list); }
    void add(const std::string& line) {
        auto* grown = curl_slist_append(list, line.c_str());
        if (grown == nullptr) throw TransportError("Out of memory building the request headers");
        list = grown;
    }
};

}  // namespace

HttpTimeouts HttpTimeouts::fromConfig() {
    HttpTimeouts timeouts;
    timeouts.connect = secondsSetting("ConnectTimeout", timeouts.connect);
    timeouts.read = secondsSetting("ReadTimeout", timeouts.read);
    return timeouts;
}

std::string HttpResponse::header(const std::string& name) const {
    for (const auto& [key, value] : headers) {
        if (equalsIgnoringCase(key, name)) return value;
    }
    return {};
}

struct HttpClient::Impl {
    CURL* handle = nullptr;
    HttpTimeouts timeouts;
    char error[CURL_ERROR_SIZE] = {};

    explicit Impl(HttpTimeouts t) : timeouts(t) {
        globalInit();
        handle = curl_easy_init();
        if (handle == nullptr) throw TransportError("Could not create an HTTP client");
        configure();
    }
    ~Impl() { curl_easy_cleanup(handle); }

    // Set once: the handle keeps its cookies and connections between requests.
    void configure() {
        curl_easy_setopt(handle, CURLOPT_COOKIEFILE, "");  // in-memory cookie engine
        curl_easy_setopt(handle, CURLOPT_PROXY, "");       // never the environment's proxy
        curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
        curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, static_cast<long>(timeouts.connect.count()));
        // Read time-out: fail when less than one byte a second arrives for that long.
        curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, static_cast<long>(timeouts.read.count()));
        curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, error);
        curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &appendBody);
        curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, &appendHeader);
    }

    // Every verb option is set on each request so nothing of the previous
    // verb leaks into this one.
    void setVerb(const std::string& verb, const std::string& body) {
        curl_easy_setopt(handle, CURLOPT_NOBODY, 0L);
        curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, nullptr);
        if (verb == "HEAD") {
            curl_easy_setopt(handle, CURLOPT_NOBODY, 1L);
            return;
        }
        if (verb == "GET" && body.empty()) {
            curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
            return;
        }
        curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
        curl_easy_setopt(handle, CURLOPT_POSTFIELDS, body.data());
        if (verb != "POST") curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, verb.c_str());
    }

    std::string failureText(CURLcode code) const {
        return error[0] != '\0' ? std::string(error) : std::string(curl_easy_strerror(code));
    }
};

HttpClient::HttpClient(HttpTimeouts timeouts) : impl_(std::make_unique<Impl>(timeouts)) {}

HttpClient::~HttpClient() = default;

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
    impl_->error[0] = '\0';
    curl_easy_setopt(impl_->handle, CURLOPT_URL, url.c_str());
    impl_->setVerb(verb, body);

    SList lines;
    for (const auto& [name, value] : defaultHeaders_) lines.add(name + ": " + value);
    for (const auto& [name, value] : headers) lines.add(name + ": " + value);
    lines.add("Expect:");  // send the body at once, no 100-continue round trip
    curl_easy_setopt(impl_->handle, CURLOPT_HTTPHEADER, lines.list);

    HttpResponse response;
    curl_easy_setopt(impl_->handle, CURLOPT_WRITEDATA, &response.body);
    curl_easy_setopt(impl_->handle, CURLOPT_HEADERDATA, &response.headers);

    const CURLcode code = curl_easy_perform(impl_->handle);
    if (code != CURLE_OK) throw TransportError(impl_->failureText(code));

    long status = 0;
    curl_easy_getinfo(impl_->handle, CURLINFO_RESPONSE_CODE, &status);
    response.status = static_cast<int>(status);
    lastStatus_ = response.status;
    return response;
}

}  // namespace molvanta::net
