#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace molvanta::sandbox {

// A throw-away certificate authority and a server certificate it signed,
// as PEM files.
struct TlsFiles {
    std::filesystem::path caCertificate;  // what a client trusts ([HTTP] CAFile)
    std::filesystem::path certificate;    // the server's certificate
    std::filesystem::path privateKey;     // the server's key
};

// Writes ca.pem, server.pem and server-key.pem into folder (created when
// missing). names are the server certificate's subject alternative names:
// IP addresses become IP entries, anything else DNS entries. The CA's key is
// never written: nothing else can be signed with it.
TlsFiles generateTestCertificates(const std::filesystem::path& folder,
                                  const std::vector<std::string>& names = {"127.0.0.1", "localhost"});

// The files of a folder written by generateTestCertificates, generating
// them first when any is missing.
TlsFiles testCertificatesIn(const std::filesystem::path& folder);

}  // namespace molvanta::sandbox
