#pragma once

#include <QString>
#include <QStringList>

namespace bw::service {

struct CertificateFiles
{
    QString caCertPath;
    QString serverCertPath;
    QString serverKeyPath;
};

struct CertificateResult
{
    CertificateFiles files;
    QString error; // empty on success
};

// Makes (once) a private certificate authority in dir and a server certificate
// it signs for hostNames and 127.0.0.1. The server certificate is made anew when
// the host list changed or it is near its end; the authority is kept, so a
// client that trusts it keeps working. Every file is written 0600.
CertificateResult ensureTestCertificates(const QString &dir, const QStringList &hostNames);

} // namespace bw::service
