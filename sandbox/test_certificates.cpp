/*
 * Creates a throw-away certificate authority and a server certificate it signs, using OpenSSL, and
 * writes them out as PEM files. The CA is self-signed from a fresh P-256 key. The server
 * certificate gets its own key, uses the CA's subject as issuer and the first name as common name,
 * lists all names as alternative names, and is signed with the CA key. Only the two certificates
 * and the server key reach the disk. testCertificatesIn reuses a folder that already holds all
 * three files. Each failing OpenSSL call becomes a runtime_error through check.
 */
#include "sandbox/test_certificates.h"

#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <arpa/inet.h>

#include <cstdio>
#include <memory>
#include <stdexcept>

namespace molvanta::sandbox {

namespace {

// Wraps a free function as a unique_ptr deleter, so keys, certificates and files are released on
// every path, including the exceptions thrown by check.
template <auto Free>
struct Deleter {
    template <typename T>
    void operator()(T* p) const {
        Free(p);
    }
};
using Key = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY_free>>;
using Certificate = std::unique_ptr<X509, Deleter<X509_free>>;
using File = std::unique_ptr<FILE, Deleter<std::fclose>>;

void check(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(std::string("Test certificates: ") + what + " failed");
}

Key newKey() {
    Key key(EVP_EC_gen("P-256"));
    check(key != nullptr, "key generation");
    return key;
}

void addExtension(X509* certificate, X509* issuer, int nid, const std::string& value) {
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    // Extension values need the issuer and subject: "hash" is computed from the subject's key, and
    // "keyid:always" reads the issuer's subject key identifier.
    X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value.c_str());
    check(extension != nullptr, "certificate extension");
    const int added = X509_add_ext(certificate, extension, -1);
    // X509_add_ext stores its own copy, so the extension is freed here whether or not the add
    // succeeded.
    X509_EXTENSION_free(extension);
    check(added == 1, "certificate extension");
}

// A certificate valid from a day ago for a year, with a random serial.
Certificate newCertificate(EVP_PKEY* key, const std::string& commonName) {
    Certificate certificate(X509_new());
    check(certificate != nullptr, "certificate");
    // Version numbers count from 0, so 2 marks an X.509 v3 certificate, which extensions require.
    X509_set_version(certificate.get(), 2);
    unsigned char serial[16];
    check(RAND_bytes(serial, sizeof serial) == 1, "serial number");
    // Clearing the top bit keeps the 16-byte serial positive once it is read as a DER integer.
    serial[0] &= 0x7f;
    BIGNUM* number = BN_bin2bn(serial, sizeof serial, nullptr);
    check(number != nullptr && BN_to_ASN1_INTEGER(number, X509_get_serialNumber(certificate.get())) != nullptr,
          "serial number");
    BN_free(number);
    // The start is -86,400 seconds (one day) from now and the end is 31,536,000 seconds (365 days)
    // from now.
    X509_gmtime_adj(X509_getm_notBefore(certificate.get()), -24L * 3600);
    X509_gmtime_adj(X509_getm_notAfter(certificate.get()), 365L * 24 * 3600);
    X509_set_pubkey(certificate.get(), key);
    // Only the subject is filled in here; the caller sets the issuer afterwards.
    X509_NAME* name = X509_get_subject_name(certificate.get());
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("Molvanta sandbox"),
                               -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName.c_str()),
                               -1, -1, 0);
    return certificate;
}

std::string alternativeNames(const std::vector<std::string>& names) {
    std::string list;
    for (const auto& name : names) {
        unsigned char address[16];
        const bool ip = inet_pton(AF_INET, name.c_str(), address) == 1 || inet_pton(AF_INET6, name.c_str(), address) == 1;
        list += (list.empty() ? "" : ",") + std::string(ip ? "IP:" : "DNS:") + name;
    }
    return list;
}

void writePem(const std::filesystem::path& file, X509* certificate, EVP_PKEY* key) {
    File out(std::fopen(file.c_str(), "wb"));
    check(out != nullptr, "writing a PEM file");
    if (key != nullptr) {
        // The file is made owner-only before the key is written into it.
        std::filesystem::permissions(file, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
        check(PEM_write_PrivateKey(out.get(), key, nullptr, nullptr, 0, nullptr, nullptr) == 1, "writing the key");
    } else {
        check(PEM_write_X509(out.get(), certificate) == 1, "writing a certificate");
    }
}

TlsFiles filesIn(const std::filesystem::path& folder) {
    // The order matches the fields of TlsFiles: CA certificate, server certificate, server key.
    return {folder / "ca.pem", folder / "server.pem", folder / "server-key.pem"};
}

}  // namespace

TlsFiles generateTestCertificates(const std::filesystem::path& folder, const std::vector<std::string>& names) {
    // Checked first because the server's common name is names.front().
    if (names.empty()) throw std::invalid_argument("Test certificates need at least one host name");
    std::filesystem::create_directories(folder);

    const Key caKey = newKey();
    const Certificate ca = newCertificate(caKey.get(), "Molvanta throw-away test CA");
    // Self-signed: the issuer is the CA's own subject.
    X509_set_issuer_name(ca.get(), X509_get_subject_name(ca.get()));
    addExtension(ca.get(), ca.get(), NID_basic_constraints, "critical,CA:TRUE");
    addExtension(ca.get(), ca.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
    // The authority key identifier of the server certificate below needs this identifier; without
    // it the "keyid:always" extension fails and check throws.
    addExtension(ca.get(), ca.get(), NID_subject_key_identifier, "hash");
    // Signed after all extensions are added, because the signature covers them.
    check(X509_sign(ca.get(), caKey.get(), EVP_sha256()) > 0, "signing the CA");

    const Key serverKey = newKey();
    const Certificate server = newCertificate(serverKey.get(), names.front());
    X509_set_issuer_name(server.get(), X509_get_subject_name(ca.get()));
    addExtension(server.get(), ca.get(), NID_basic_constraints, "critical,CA:FALSE");
    addExtension(server.get(), ca.get(), NID_key_usage, "critical,digitalSignature,keyEncipherment");
    addExtension(server.get(), ca.get(), NID_ext_key_usage, "serverAuth");
    addExtension(server.get(), ca.get(), NID_subject_alt_name, alternativeNames(names));
    addExtension(server.get(), ca.get(), NID_authority_key_identifier, "keyid:always");
    check(X509_sign(server.get(), caKey.get(), EVP_sha256()) > 0, "signing the server certificate");

    const TlsFiles files = filesIn(folder);
    // A new CA is made on every run, so a client holding an older ca.pem must read it again.
    writePem(files.caCertificate, ca.get(), nullptr);
    writePem(files.certificate, server.get(), nullptr);
    writePem(files.privateKey, nullptr, serverKey.get());
    return files;
}

TlsFiles testCertificatesIn(const std::filesystem::path& folder) {
    const TlsFiles files = filesIn(folder);
    for (const auto& file : {files.caCertificate, files.certificate, files.privateKey}) {
        // One missing file is enough to regenerate all three, with the default names, overwriting
        // any that exist; files that are present are not checked further.
        if (!std::filesystem::exists(file)) return generateTestCertificates(folder);
    }
    return files;
}

}  // namespace molvanta::sandbox
