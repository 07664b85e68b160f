#include "sandbox/test_certificates.h"

#include <stdexcept>

namespace molvanta::sandbox {

TlsFiles generateTestCertificates(const std::filesystem::path&, const std::vector<std::string>&) {
    throw std::logic_error("generateTestCertificates: not built yet");
}

TlsFiles testCertificatesIn(const std::filesystem::path& folder) { return generateTestCertificates(folder); }

}  // namespace molvanta::sandbox
