#pragma once

// The environment blockers as the dashboard banners read them. The scanner
// lives above the pages, so it installs itself here; until then nothing blocks.

#include "models/records/account_records.h"

#include <QList>
#include <QObject>

namespace bw {

class EnvBlockers : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;
    // The current findings, the dismissed ones left out.
    virtual QList<DiagnosticFinding> blockers() const = 0;
    virtual void dismiss(const QString &id) = 0;
    // The button of a current finding; an unknown id does nothing.
    virtual void runAction(const QString &) {}

signals:
    void changed();
};

EnvBlockers &envBlockers();
void setEnvBlockers(EnvBlockers *blockers);

} // namespace bw
