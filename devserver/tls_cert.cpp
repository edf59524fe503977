/*
 * Builds a throwaway certificate authority and a server certificate signed by it, all in memory.
 * makeTlsIdentity() makes the authority first, because the leaf takes its issuer name, key
 * identifier and signature from it. For each certificate the order is fixed: newCert() fills the
 * basic fields, addExt() adds the extensions, and signing comes last because the signature covers
 * everything before it. Failed checks throw, and whatever is already stored in the TlsIdentity is
 * released by its destructor.
 */
#include "devserver/tls_cert.h"

#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509v3.h>

#include <memory>
#include <stdexcept>

namespace devserver {

namespace {

void check(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(std::string("certificate: ") + what);
}

EVP_PKEY* newKey() {
    EVP_PKEY* key = EVP_EC_gen("P-256");
    check(key != nullptr, "key generation failed");
    return key;
}

void addExt(X509* cert, X509* issuer, int nid, const std::string& value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    // The context tells OpenSSL which certificates to consult: "hash" is computed from the
    // subject's public key, and "keyid" is copied from the issuer's key identifier.
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
    check(ext != nullptr, "bad extension");
    // X509_add_ext stores a copy, so the extension made here must still be freed.
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

// Returns an unsigned certificate that the caller owns. A null issuer makes it self-issued, with
// its own subject name as the issuer.
X509* newCert(EVP_PKEY* key, const std::string& cn, X509* issuer, EVP_PKEY* issuerKey) {
    X509* cert = X509_new();
    check(cert != nullptr, "X509_new");
    // The field counts from zero, so 2 means X.509 v3, which extensions require.
    X509_set_version(cert, 2);
    unsigned char serial[16];
    RAND_bytes(serial, sizeof serial);
    // Clearing the top bit keeps the serial positive and within 16 bytes when encoded as a signed
    // integer.
    serial[0] &= 0x7f;
    BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
    BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert));
    BN_free(bn);
    // Starting an hour in the past tolerates clients whose clocks run slightly behind; the end is
    // 30 days from now.
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 60L * 60 * 24 * 30);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("ferrolux devserver"), -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(cn.c_str()), -1, -1, 0);
    X509_set_issuer_name(cert, issuer ? X509_get_subject_name(issuer) : name);
    return cert;
    (void)issuerKey;
}

}  // namespace

// The OpenSSL free functions accept null, so an identity that was only partly built can be
// destroyed too.
TlsIdentity::~TlsIdentity() {
    X509_free(cert);
    EVP_PKEY_free(key);
    X509_free(caCert);
    EVP_PKEY_free(caKey);
}

void makeTlsIdentity(TlsIdentity& out, const std::string& commonName, const std::vector<std::string>& dnsNames) {
    // Expects a fresh `out`, since its pointers are overwritten without being released.
    out.caKey = newKey();
    out.caCert = newCert(out.caKey, commonName + " test authority", nullptr, nullptr);
    // pathlen:0 lets this authority sign end certificates but no further authority.
    addExt(out.caCert, out.caCert, NID_basic_constraints, "critical,CA:TRUE,pathlen:0");
    addExt(out.caCert, out.caCert, NID_key_usage, "critical,keyCertSign,cRLSign");
    addExt(out.caCert, out.caCert, NID_subject_key_identifier, "hash");
    // X509_sign returns the signature's length, or 0 on failure.
    check(X509_sign(out.caCert, out.caKey, EVP_sha256()) > 0, "signing the authority");

    out.key = newKey();
    out.cert = newCert(out.key, commonName, out.caCert, out.caKey);
    std::string san;
    for (const auto& n : dnsNames) san += "DNS:" + n + ",";
    san += "IP:127.0.0.1,IP:::1";
    addExt(out.cert, out.caCert, NID_basic_constraints, "critical,CA:FALSE");
    addExt(out.cert, out.caCert, NID_key_usage, "critical,digitalSignature,keyEncipherment");
    addExt(out.cert, out.caCert, NID_ext_key_usage, "serverAuth");
    addExt(out.cert, out.caCert, NID_subject_alt_name, san);
    addExt(out.cert, out.caCert, NID_authority_key_identifier, "keyid:always");
    check(X509_sign(out.cert, out.caKey, EVP_sha256()) > 0, "signing the server certificate");

    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(bio, out.caCert);
    char* data = nullptr;
    long len = BIO_get_mem_data(bio, &data);
    // `data` points into the BIO's own buffer, so the text must be copied before BIO_free.
    out.caPem.assign(data, static_cast<size_t>(len));
    BIO_free(bio);
}

}  // namespace devserver
