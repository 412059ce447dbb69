#pragma once

// The security products found on the machine and how to make each of them
// trust the app. The detector is the start-up failure screen's; on this
// system it finds nothing unless one is installed.

#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

namespace bw {

struct SecuritySoftwareDetection
{
    QStringList productNames;
    bool operator==(const SecuritySoftwareDetection &) const = default;
};

// Never fails: a detector that throws finds nothing.
QCoro::Task<SecuritySoftwareDetection> detectSecuritySoftware();

// Where in the product's screens the app is added as trusted.
QString trustGuideFor(const QString &product);
// The advice for at least one product.
QString securitySoftwareTrustGuide(const SecuritySoftwareDetection &detection, const QString &app);

} // namespace bw
