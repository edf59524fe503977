#pragma once
// A certificate authority and a server certificate made at start, held in memory. Clients
// trust the authority's PEM (written with --cert-out); the server presents the leaf.
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <string>
#include <vector>

namespace devserver {

struct TlsIdentity {
    EVP_PKEY* caKey = nullptr;
    X509* caCert = nullptr;
    EVP_PKEY* key = nullptr;
    X509* cert = nullptr;
    std::string caPem;  // what clients add to their trusted certificates

    TlsIdentity() = default;
    TlsIdentity(const TlsIdentity&) = delete;
    TlsIdentity& operator=(const TlsIdentity&) = delete;
    ~TlsIdentity();
};

// Makes a fresh authority and a leaf for `dnsNames` (plus 127.0.0.1 and ::1). Throws
// std::runtime_error when OpenSSL refuses.
void makeTlsIdentity(TlsIdentity& out, const std::string& commonName, const std::vector<std::string>& dnsNames);

}  // namespace devserver
