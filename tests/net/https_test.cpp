// Outgoing HTTPS against the NicePlanet simulator: trust, host names,
// multipart bodies, refused answers and limits.
#include "net/http_client.h"
#include "sandbox/niceplanet_simulator.h"
#include "tests/common/scoped_config_file.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace molvanta::net {
namespace {

using sandbox::NicePlanetAnswer;
using sandbox::NicePlanetSimulator;
using sandbox::TlsFiles;

// Computed once per process; the process id in the name keeps runs that overlap apart.
std::filesystem::path scratch() {
    static const auto folder = std::filesystem::temp_directory_path() / ("molvanta-https-" + std::to_string(getpid()));
    return folder;
}

class Https : public ::testing::Test {
protected:
    // Certificates are made once for the suite, before any simulator is built from them, and the
    // folder is removed after the last test.
    static void SetUpTestSuite() { tls = sandbox::generateTestCertificates(scratch() / "ca"); }
    static void TearDownTestSuite() { std::filesystem::remove_all(scratch()); }

    std::string url(const std::string& path, const std::string& host = "127.0.0.1") {
        return simulator.baseUrl(host) + path;
    }
    HttpClient trusting(std::size_t maxAnswerBytes = defaultMaxAnswerBytes) {
        return HttpClient(HttpTimeouts{}, HttpTrust{tls.caCertificate}, maxAnswerBytes);
    }

    // Shared by every test of the suite; each test builds its own simulator from these files.
    static inline TlsFiles tls;
    NicePlanetSimulator simulator{tls};
};

// Both names pass the handshake, so the certificate covers the address and localhost.
TEST_F(Https, TheConfiguredCaFileIsTrustedForEveryNameOfTheCertificate) {
    const molvanta::test::ScopedConfigFile ini("[HTTP]\nCAFile=" + tls.caCertificate.string() + "\n");
    HttpClient client;  // trust from config.ini
    for (const std::string host : {"127.0.0.1", "localhost"}) {
        const auto response = client.request("POST", url("/autenticacao", host), R"({"email":"x"})");
        EXPECT_EQ(response.status, 401) << host;  // an answer: the TLS handshake passed
        EXPECT_EQ(response.statusLine, "HTTP/1.1 401 Unauthorized");
    }
    // Without a CAFile entry there is no extra CA file, only the system store.
    ini.write("");
    EXPECT_EQ(HttpTrust::fromConfig().caFile, std::filesystem::path());
}

TEST_F(Https, UntrustedPeersAreRefused) {
    const TlsFiles otherCa = sandbox::generateTestCertificates(scratch() / "other-ca");
    // Its own CA is trusted in the third case, so only the host-name check can refuse it.
    const TlsFiles otherHost = sandbox::generateTestCertificates(scratch() / "other-host", {"niceplanet.example"});
    NicePlanetSimulator wrongName{otherHost};

    const struct {
        const char* what;
        std::filesystem::path caFile;
        std::string url;
    } cases[] = {
        {"system store only", {}, url("/autenticacao")},
        {"another CA", otherCa.caCertificate, url("/autenticacao")},
        {"certificate for another host", otherHost.caCertificate, wrongName.baseUrl() + "/autenticacao"},
    };
    for (const auto& c : cases) {
        HttpClient client(HttpTimeouts{}, HttpTrust{c.caFile});
        EXPECT_THROW(client.request("POST", c.url, "{}"), TransportError) << c.what;
    }
    // No request was recorded, so each peer was refused before anything was sent.
    EXPECT_TRUE(simulator.requests().empty());
    EXPECT_TRUE(wrongName.requests().empty());
}

TEST_F(Https, MultipartBodyCarriesFieldsAndFileWithOneContentType) {
    // The name contains a space, and the 15 bytes include a NUL, a CRLF and text that starts like
    // a boundary; the explicit length keeps the NUL.
    const auto file = scratch() / "CAR documento.pdf";
    std::ofstream(file, std::ios::binary) << std::string("%PDF-1.4\0\r\n--x", 15);
    simulator.setAnswer("POST", "/upload", sandbox::answerWith(200, R"({"ok":true})"));
    auto client = trusting();
    // With its third field empty, the file part still arrives typed application/pdf, which follows
    // its extension.
    const auto response = client.postMultipart(url("/upload"), {{"id_pecuarista", "77"}, {"tipo", "CAR"}},
                                               {{"file", file, ""}}, {{"X-Token", "abc"}});
    EXPECT_EQ(response.body, R"({"ok":true})");

    const auto request = simulator.requests().at(0);
    EXPECT_EQ(request.headerCount("Content-Type"), 1u);
    EXPECT_TRUE(request.header("Content-Type").starts_with("multipart/form-data; boundary="));
    EXPECT_EQ(request.headerCount("Content-Encoding"), 0u);
    EXPECT_EQ(request.header("X-Token"), "abc");
    ASSERT_EQ(request.parts.size(), 3u);
    EXPECT_EQ(request.parts[0].name, "id_pecuarista");
    EXPECT_EQ(request.parts[0].data, "77");
    EXPECT_EQ(request.parts[1].data, "CAR");
    EXPECT_EQ(request.parts[2].name, "file");
    EXPECT_EQ(request.parts[2].filename, "CAR documento.pdf");
    EXPECT_EQ(request.parts[2].contentType, "application/pdf");
    EXPECT_EQ(request.parts[2].data, std::string("%PDF-1.4\0\r\n--x", 15));

    // A file that does not exist fails the upload with a transport error.
    EXPECT_THROW(client.postMultipart(url("/upload"), {}, {{"file", scratch() / "missing.pdf", ""}}), TransportError);
}

// The extension is matched in any case; a name without one gets application/octet-stream.
TEST(MediaType, FollowsTheExtensionInAnyCase) {
    EXPECT_EQ(mediaTypeFor("a/b.PDF"), "application/pdf");
    EXPECT_EQ(mediaTypeFor("foto.jpeg"), "image/jpeg");
    EXPECT_EQ(mediaTypeFor("mapa.kml"), "application/vnd.google-earth.kml+xml");
    EXPECT_EQ(mediaTypeFor("sem_extensao"), "application/octet-stream");
}

TEST_F(Https, AnAnswerLongerThanTheCapFailsTheExchange) {
    simulator.setAnswer("GET", "/big", sandbox::answerWith(200, std::string(5000, 'x')));
    // The cap is inclusive: exactly 5000 bytes pass, and a cap of 4999 fails.
    EXPECT_EQ(trusting(5000).request("GET", url("/big")).body.size(), 5000u);
    EXPECT_THROW(trusting(4999).request("GET", url("/big")), TransportError);
}

TEST_F(Https, AHangingOrVanishingPeerEndsTheExchange) {
    auto hang = sandbox::answerWith(200, "{}");
    hang.delay = std::chrono::seconds(20);
    simulator.setAnswer("GET", "/hang", hang);
    auto gone = sandbox::answerWith(200, "");
    gone.close = true;
    simulator.setAnswer("GET", "/gone", gone);
    // Connect 2 s, read 1 s: the 20 s hang must fail within 3 s, and a peer that closes without
    // answering fails as well.
    HttpClient client(HttpTimeouts{std::chrono::seconds(2), std::chrono::seconds(1)}, HttpTrust{tls.caCertificate});
    const auto start = std::chrono::steady_clock::now();
    EXPECT_THROW(client.request("GET", url("/hang")), TransportError);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
    EXPECT_THROW(client.request("GET", url("/gone")), TransportError);
}

}  // namespace
}  // namespace molvanta::net
