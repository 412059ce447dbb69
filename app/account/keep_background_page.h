#pragma once

// The keep-background-connection page ("保持后台连接", from the account page):
// whether the system lets the app run on in the background. While the page
// is open it follows the app's lifecycle and reads the status again at each
// return to the foreground. A read that ends after the page closed stores
// nothing. This desktop has no battery exemption to ask for and no vendor
// guide to show: the guide counts as loaded and the status reads unknown.

#include "platform/replaceable.h"

#include <QMetaObject>
#include <QObject>
#include <QString>
#include <qcoro/qcorotask.h>

#include <memory>

namespace bw {

enum class BatteryExemption { exempt, notExempt, unknown };

// Where the status is read; stateless. The built-in one answers unknown at
// once, without asking the system.
class BatteryExemptionReader
{
public:
    virtual ~BatteryExemptionReader() = default;
    virtual QCoro::Task<BatteryExemption> read();
};

inline Replaceable<BatteryExemptionReader *> &installedBatteryExemptionReader()
{
    return processWideSlot<BatteryExemptionReader *>();
}
BatteryExemptionReader &batteryExemptionReader();

class KeepBackgroundPageModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool guideLoaded READ guideLoaded NOTIFY changed)
    Q_PROPERTY(QString exemption READ exemptionName NOTIFY changed)
    Q_PROPERTY(QString statusText READ statusText NOTIFY changed)

public:
    explicit KeepBackgroundPageModel(QObject *parent = nullptr);
    ~KeepBackgroundPageModel() override;

    // The page opened: follows the lifecycle, marks the guide loaded and
    // reads the status. A second call does nothing.
    Q_INVOKABLE void open();
    // The page went away: no more lifecycle, and reads still running store
    // nothing.
    Q_INVOKABLE void close();

    bool guideLoaded() const { return m_guideLoaded; }
    BatteryExemption exemption() const { return m_exemption; }
    // "exempt", "notExempt" or "unknown".
    QString exemptionName() const;
    QString statusText() const;
    bool isOpen() const { return m_open; }

signals:
    void changed();

private:
    void startRead();

    bool m_open = false;
    bool m_guideLoaded = false;
    BatteryExemption m_exemption = BatteryExemption::unknown;
    QMetaObject::Connection m_lifecycle;
    // Shared with the reads in flight, which store only while it is true.
    std::shared_ptr<bool> m_shown = std::make_shared<bool>(false);
};

} // namespace bw
