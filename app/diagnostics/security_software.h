#pragma once

// The security products found on the machine and how to make each of them
// trust the app. The products are told by the processes they run, read from
// the process list the environment scan reads; a test or another platform
// installs a detector of its own.

#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

namespace bw {

struct SecuritySoftwareDetection
{
    QStringList productNames;
    bool operator==(const SecuritySoftwareDetection &) const = default;
};

// The products of the trust guide whose executables are among the process
// base names, in the guide's order.
QStringList matchSecurityProducts(const QStringList &processNames);

// The products whose executables run now, by the process list the
// environment scan reads (ps); none when it cannot be read. The app installs
// it as the start-up failure screen's detector too.
QCoro::Task<QStringList> detectRunningSecurityProducts();

// The installed detector's answer, else detectRunningSecurityProducts().
// Never fails: a detector that throws finds nothing.
QCoro::Task<SecuritySoftwareDetection> detectSecuritySoftware();

// Where in the product's screens the app is added as trusted.
QString trustGuideFor(const QString &product);
// The advice for at least one product.
QString securitySoftwareTrustGuide(const SecuritySoftwareDetection &detection, const QString &app);

} // namespace bw
