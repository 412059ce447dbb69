/*
 * Reads the battery exemption each time the page opens or the app resumes, and turns the result
 * into a name and a status text. Each read is a detached coroutine that shares a flag with the
 * page; closing the page clears the flag, and a read that finishes later drops its result.
 */
#include "account/keep_background_page.h"

#include "models/records/app_exception.h"
#include "models/records/app_log.h"
#include "platform/app_lifecycle.h"

#include <exception>

namespace bw {

QCoro::Task<BatteryExemption> BatteryExemptionReader::read()
{
    co_return BatteryExemption::unknown;
}

BatteryExemptionReader &batteryExemptionReader()
{
    static BatteryExemptionReader builtIn;
    return installedBatteryExemptionReader().currentOr(builtIn);
}

KeepBackgroundPageModel::KeepBackgroundPageModel(QObject *parent) : QObject(parent) {}

KeepBackgroundPageModel::~KeepBackgroundPageModel()
{
    close();
}

void KeepBackgroundPageModel::open()
{
    if (m_open)
        return;
    m_open = true;
    *m_shown = false;
    // Each opening gets a flag of its own. Were the old one set to true again, a read left from an
    // earlier opening could store its result after all.
    m_shown = std::make_shared<bool>(true);
    m_lifecycle = connect(&appLifecycle(), &AppLifecycle::stateChanged, this, [this](AppLifecycleState state) {
        if (state == AppLifecycleState::resumed)
            startRead();
    });
    m_guideLoaded = true;
    emit changed();
    startRead();
}

void KeepBackgroundPageModel::close()
{
    if (!m_open)
        return;
    m_open = false;
    *m_shown = false;
    disconnect(m_lifecycle);
}

QString KeepBackgroundPageModel::exemptionName() const
{
    switch (m_exemption) {
    case BatteryExemption::exempt:
        return QStringLiteral("exempt");
    case BatteryExemption::notExempt:
        return QStringLiteral("notExempt");
    case BatteryExemption::unknown:
        break;
    }
    return QStringLiteral("unknown");
}

QString KeepBackgroundPageModel::statusText() const
{
    switch (m_exemption) {
    case BatteryExemption::exempt:
        return QStringLiteral("后台运行限制：已豁免");
    case BatteryExemption::notExempt:
        return QStringLiteral("后台运行限制：未豁免");
    case BatteryExemption::unknown:
        break;
    }
    return QStringLiteral("后台运行限制：未知");
}

// The model and the flag are passed as parameters, which the coroutine keeps; captures would be
// gone with the temporary lambda once the read suspends.
void KeepBackgroundPageModel::startRead()
{
    // Runs on its own; the page does not wait for it.
    [](KeepBackgroundPageModel *self, std::shared_ptr<bool> shown) -> QCoro::Task<void> {
        BatteryExemption read = BatteryExemption::unknown;
        try {
            read = co_await batteryExemptionReader().read();
        } catch (...) {
            appLog(QStringLiteral("[keep-background] exemption read failed: ") +
                       exceptionText(std::current_exception()),
                   LogLevel::warning);
        }
        // Checked before the model is touched: its destructor closes the page, so a true flag also
        // means the model still exists.
        if (!*shown)
            co_return;
        self->m_exemption = read;
        emit self->changed();
    }(this, m_shown);
}

} // namespace bw
