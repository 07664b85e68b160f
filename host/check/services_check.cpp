/*
 * Probes each service URL read from the database with one GET that carries no credentials. For
 * each service it records whether the URL resolved, connected, passed TLS and answered. A
 * transport failure is reported with the stage that failed and a remedy for that stage from
 * fixFor. Any status the request returns is recorded as ok, with the status number in the detail.
 */
#include "host/check/check.h"

#include "net/http_client.h"

#include <algorithm>

namespace molvanta::host::check {

namespace {

// Maps the failing stage to a remedy naming the config.ini keys involved; name is the service's
// name and is quoted only in the Resolve text.
std::string fixFor(net::TransportError::Stage stage, const std::string& name) {
    using Stage = net::TransportError::Stage;
    switch (stage) {
        case Stage::Resolve:
            return "the host name of integracao_api.url (" + name + ") does not resolve here: correct the url or "
                   "the DNS (/etc/resolv.conf, /etc/hosts)";
        case Stage::Connect:
            return "nothing accepted the connection within [HTTP] ConnectTimeout: check the url's host and port, "
                   "that the service is up, and any firewall or proxy between";
        case Stage::Tls:
            return "the service's certificate is not trusted or does not name the host: add its CA to [HTTP] CAFile "
                   "(never turn verification off), or correct the url's host name";
        case Stage::Answer: break;
    }
    // Answer, and any stage value the switch does not return for, gets this remedy.
    return "the service accepted the connection but gave no whole answer within [HTTP] ReadTimeout or "
           "ExchangeTimeout: check the url's path and the service";
}

}  // namespace

void checkServices(Report& report, const std::vector<ServiceRow>& services) {
    auto timeouts = net::HttpTimeouts::fromConfig();
    // One answer is all the check wants; a service that says nothing for
    // long is reported rather than waited for.
    timeouts.read = std::min(timeouts.read, std::max(timeouts.connect, std::chrono::seconds(10)));
    // The exchange limit is capped at connect plus read, e.g. 5 + 10 = 15 s.
    timeouts.exchange = std::min(timeouts.exchange, timeouts.connect + timeouts.read);
    for (const auto& service : services) {
        const std::string subject = "service " + service.name + " " + service.url;
        const bool tls = service.url.rfind("https://", 0) == 0;
        try {
            // A client of its own: no cookie, no token, no credential; GET changes nothing.
            net::HttpClient client(timeouts, net::HttpTrust::fromConfig());
            const auto answer = client.request("GET", service.url);
            report.ok(subject, std::string("resolved, connected") + (tls ? ", TLS verified" : "") + ", answered " +
                                   std::to_string(answer.status) + " (without credentials)");
        } catch (const net::TransportError& e) {
            report.fail(subject, std::string(net::stageName(e.stage())) + ": " + e.what(),
                        fixFor(e.stage(), service.name));
        }
    }
}

}  // namespace molvanta::host::check
