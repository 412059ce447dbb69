/*
 * Builds and reuses a small certificate chain on disk for the test service: an elliptic-curve
 * authority and a server certificate it signs. ensureTestCertificates loads the authority first
 * and makes a new one if it can't be used, then keeps or remakes the server certificate under it.
 * The PEM helpers turn OpenSSL objects into bytes and back through memory BIOs, and the smart
 * pointers free those objects on each return path. A new certificate must get its extensions
 * before it is signed, because the signature covers them.
 */
#include "test_certificates.h"

#include "platform/paths.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QSslCertificate>

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>

namespace bw::service {

namespace {

// One deleter serves all three handle types; overload resolution on the pointer type picks the
// matching OpenSSL free function.
struct Free
{
    void operator()(EVP_PKEY *p) const { EVP_PKEY_free(p); }
    void operator()(X509 *p) const { X509_free(p); }
    void operator()(BIO *p) const { BIO_free(p); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, Free>;
using CertPtr = std::unique_ptr<X509, Free>;
using BioPtr = std::unique_ptr<BIO, Free>;

constexpr char kCaCert[] = "ca.pem";
constexpr char kCaKey[] = "ca-key.pem";
constexpr char kServerCert[] = "server.pem";
constexpr char kServerKey[] = "server-key.pem";
constexpr char kServerHosts[] = "server-hosts.txt";
constexpr long kCaDays = 3650;
// Kept under the 825-day limit some TLS stacks put on leaf certificates.
constexpr long kServerDays = 800;

QByteArray bioBytes(BIO *bio)
{
    char *data = nullptr;
    // The pointer leads into the BIO's own buffer, so the bytes are copied into the QByteArray
    // before the caller's BioPtr frees it.
    const long size = BIO_get_mem_data(bio, &data);
    return QByteArray(data, size);
}

QByteArray keyPem(EVP_PKEY *key)
{
    BioPtr bio(BIO_new(BIO_s_mem()));
    // With no cipher given the key is written unencrypted, which is why readKey needs no
    // passphrase.
    PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr);
    return bioBytes(bio.get());
}

QByteArray certPem(X509 *cert)
{
    BioPtr bio(BIO_new(BIO_s_mem()));
    PEM_write_bio_X509(bio.get(), cert);
    return bioBytes(bio.get());
}

KeyPtr readKey(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return nullptr;
    const QByteArray pem = f.readAll();
    // BIO_new_mem_buf reads from pem in place without copying. pem is declared before bio and so
    // outlives it.
    BioPtr bio(BIO_new_mem_buf(pem.constData(), int(pem.size())));
    // Text that doesn't parse gives a null pointer, so callers treat a damaged file just like a
    // missing one.
    return KeyPtr(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
}

CertPtr readCert(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return nullptr;
    const QByteArray pem = f.readAll();
    BioPtr bio(BIO_new_mem_buf(pem.constData(), int(pem.size())));
    return CertPtr(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
}

// Adds one extension described in OpenSSL's configuration syntax. The context supplies the subject
// for "hash" identifiers and the issuer for "keyid", so cert must already hold its public key and
// the issuer its subject key identifier. X509_add_ext stores a copy, so ext is freed here either
// way.
bool addExtension(X509 *cert, X509 *issuer, int nid, const char *value)
{
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION *ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (!ext)
        return false;
    const bool ok = X509_add_ext(cert, ext, -1) == 1;
    X509_EXTENSION_free(ext);
    return ok;
}

// Returns an unsigned certificate. A null issuer means the certificate names itself as issuer, as
// the authority does. The caller adds extensions and then signs.
CertPtr makeCert(EVP_PKEY *key, const char *commonName, long days, X509 *issuer)
{
    CertPtr cert(X509_new());
    // The field counts from zero, so 2 means X.509 version 3, the version that allows extensions.
    X509_set_version(cert.get(), 2);
    unsigned char serial[16];
    RAND_bytes(serial, sizeof serial);
    // Clearing the top bit keeps the DER integer within 16 bytes; with the bit set, a leading zero
    // byte would be needed to keep it positive.
    serial[0] &= 0x7f;
    BIGNUM *bn = BN_bin2bn(serial, sizeof serial, nullptr);
    BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert.get()));
    BN_free(bn);
    // Starting an hour in the past lets a client whose clock runs slightly behind accept a
    // certificate made just now.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), days * 86400);
    X509_set_pubkey(cert.get(), key);
    X509_NAME *name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char *>("Brindlewave test"),
                               -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char *>(commonName), -1,
                               -1, 0);
    X509 *signer = issuer ? issuer : cert.get();
    X509_set_issuer_name(cert.get(), X509_get_subject_name(signer));
    return cert;
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    return bool(atomicReplace(path, bytes, true));
}

} // namespace

CertificateResult ensureTestCertificates(const QString &dir, const QStringList &hostNames)
{
    CertificateResult result;
    const QDir d(dir);
    result.files = {d.filePath(QLatin1String(kCaCert)), d.filePath(QLatin1String(kServerCert)),
                    d.filePath(QLatin1String(kServerKey))};
    if (const IoResult made = ensurePrivateDir(dir); !made) {
        result.error = made.error;
        return result;
    }

    KeyPtr caKey = readKey(d.filePath(QLatin1String(kCaKey)));
    CertPtr caCert = readCert(result.files.caCertPath);
    // The key and certificate are only useful as a pair. If either is missing or unreadable, or
    // they don't match, both are replaced.
    if (!caKey || !caCert || X509_check_private_key(caCert.get(), caKey.get()) != 1) {
        caKey.reset(EVP_EC_gen("P-256"));
        caCert = makeCert(caKey.get(), "Brindlewave test CA", kCaDays, nullptr);
        bool ok = addExtension(caCert.get(), caCert.get(), NID_basic_constraints, "critical,CA:TRUE")
                  && addExtension(caCert.get(), caCert.get(), NID_key_usage, "critical,keyCertSign,cRLSign")
                  && addExtension(caCert.get(), caCert.get(), NID_subject_key_identifier, "hash");
        ok = ok && X509_sign(caCert.get(), caKey.get(), EVP_sha256()) > 0;
        if (!ok || !writeFile(d.filePath(QLatin1String(kCaKey)), keyPem(caKey.get()))
            || !writeFile(result.files.caCertPath, certPem(caCert.get()))) {
            result.error = QStringLiteral("could not make the test certificate authority in %1").arg(dir);
            return result;
        }
        // With the file gone, the freshness test below finds no certificate and a new one is made
        // under the new authority, even when the host list is the same.
        QFile::remove(result.files.serverCertPath); // signed by the old authority
    }

    const QByteArray hostsText = hostNames.join(u'\n').toUtf8();
    QFile hostsFile(d.filePath(QLatin1String(kServerHosts)));
    // The comparison is on exact text, so the same names in another order also cause a new
    // certificate. A missing list file counts as different.
    const bool sameHosts = hostsFile.open(QIODevice::ReadOnly) && hostsFile.readAll() == hostsText;
    hostsFile.close();
    const QList<QSslCertificate> existing = QSslCertificate::fromPath(result.files.serverCertPath);
    // A certificate with 30 days or less left is replaced, so one made for 800 days is renewed
    // from about day 770.
    const bool fresh = !existing.isEmpty()
                       && existing.first().expiryDate() > QDateTime::currentDateTimeUtc().addDays(30)
                       && readKey(result.files.serverKeyPath);
    if (sameHosts && fresh)
        return result;

    KeyPtr key(EVP_EC_gen("P-256"));
    const QByteArray cn = hostNames.value(0, QStringLiteral("localhost")).toUtf8();
    CertPtr cert = makeCert(key.get(), cn.constData(), kServerDays, caCert.get());
    QStringList san;
    for (const QString &h : hostNames) {
        // An IPv4 entry is an address the client dials by number, so the
        // certificate must name it as an address.
        const QHostAddress address(h);
        const bool ipv4 = !address.isNull() && address.protocol() == QAbstractSocket::IPv4Protocol;
        if (ipv4 && address != QHostAddress(QHostAddress::LocalHost))
            san << QStringLiteral("IP:") + address.toString();
        else if (!ipv4)
            san << QStringLiteral("DNS:") + h;
    }
    san << QStringLiteral("IP:127.0.0.1");
    const QByteArray sanText = san.join(u',').toLatin1();
    bool ok = addExtension(cert.get(), caCert.get(), NID_basic_constraints, "critical,CA:FALSE")
              && addExtension(cert.get(), caCert.get(), NID_key_usage, "critical,digitalSignature,keyEncipherment")
              && addExtension(cert.get(), caCert.get(), NID_ext_key_usage, "serverAuth")
              && addExtension(cert.get(), caCert.get(), NID_subject_key_identifier, "hash")
              && addExtension(cert.get(), caCert.get(), NID_authority_key_identifier, "keyid:always")
              && addExtension(cert.get(), caCert.get(), NID_subject_alt_name, sanText.constData());
    ok = ok && X509_sign(cert.get(), caKey.get(), EVP_sha256()) > 0;
    // The host list is written last. If a changed list led here and an earlier write fails, the
    // old list stays on disk and the next call tries again.
    if (!ok || !writeFile(result.files.serverKeyPath, keyPem(key.get()))
        || !writeFile(result.files.serverCertPath, certPem(cert.get()))
        || !writeFile(hostsFile.fileName(), hostsText)) {
        result.error = QStringLiteral("could not make the server certificate in %1").arg(dir);
    }
    return result;
}

} // namespace bw::service
