#pragma once

// The self-update's badge state, as the navigation and the menus read it. The
// update service installs its notifier; until then nothing is pending.

#include "models/values/record.h"

#include <QObject>
#include <QString>

#include <optional>

namespace bw {

struct UpdateBadgeState
{
    // A newer version was announced.
    bool hasPendingHint = false;
    // An update is downloaded and ready to install.
    bool downloadReady = false;
    // The stored hint's version code, urgency and arrival (ms since the
    // epoch); 0, empty and none without one.
    qint64 versionCode = 0;
    QString urgency;
    std::optional<qint64> receivedAt;
    // At least one update check runs.
    bool checking = false;
    // The last manual check failed, so nothing is known of a newer version;
    // the next manual check clears it when it starts.
    bool checkFailed = false;
    bool operator==(const UpdateBadgeState &) const = default;
};
BOOST_DESCRIBE_STRUCT(UpdateBadgeState, (),
                      (hasPendingHint, downloadReady, versionCode, urgency, receivedAt, checking, checkFailed))

// Whether an icon of the updates carries its dot.
inline bool showsUpdateDot(const UpdateBadgeState &s)
{
    return s.hasPendingHint || s.downloadReady;
}

class UpdateBadgeNotifier : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;
    virtual UpdateBadgeState value() const = 0;

    // Manual update checks count here, whichever notifier is installed: a
    // start adds one, an end takes one away but never below 0. An end tells
    // whether that check failed, a start forgets the last failure. changed()
    // is announced only when manualCheckRunning() or manualCheckFailed() turns.
    void markManualCheck(bool started, bool failed = false);
    bool manualCheckRunning() const { return m_manualChecks > 0; }
    bool manualCheckFailed() const { return m_manualCheckFailed; }

signals:
    // After every change of value(), manualCheckRunning() or manualCheckFailed().
    void changed();

private:
    int m_manualChecks = 0;
    bool m_manualCheckFailed = false;
};

// The installed notifier, or one that never has anything pending.
UpdateBadgeNotifier &updateBadgeNotifier();
// nullptr restores the default. Readers take the notifier when they are made.
void setUpdateBadgeNotifier(UpdateBadgeNotifier *notifier);

} // namespace bw
