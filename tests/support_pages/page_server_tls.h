#pragma once

// The TLS side of the small HTTPS pages the web engine's tests serve on
// 127.0.0.1: the server certificate and key the test CA made.

#include "test_certificates.h"

#include <QFile>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslSocket>

#include <gtest/gtest.h>

namespace bw::test {

inline QSslConfiguration pageServerTls(const service::CertificateFiles &files)
{
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    QFile cert(files.serverCertPath);
    QFile key(files.serverKeyPath);
    EXPECT_TRUE(cert.open(QIODevice::ReadOnly) && key.open(QIODevice::ReadOnly));
    tls.setLocalCertificate(QSslCertificate(cert.readAll()));
    tls.setPrivateKey(QSslKey(key.readAll(), QSsl::Ec));
    tls.setPeerVerifyMode(QSslSocket::VerifyNone);
    return tls;
}

} // namespace bw::test
