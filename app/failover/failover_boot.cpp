#include "failover/failover_boot.h"

#include "account/auth_service.h"
#include "models/records/app_exception.h"
#include "models/records/app_log.h"
#include "platform/placeholder.h"

#include <QDebug>

namespace bw {

QCoro::Task<> bootFailoverStack(FailoverBootSteps steps)
{
    const std::optional<UserInfo> user = AuthService::instance().currentUser().value();
    if (!user || user->id < 1) {
        qDebug().noquote() << QStringLiteral("[AuthGate] _bootFailoverStack skipped: currentUser not yet resolved");
        co_return;
    }
    if (steps.startTrafficRecorder) {
        try {
            co_await steps.startTrafficRecorder(user->id);
        } catch (...) {
            appLog(QStringLiteral("[traffic-sample] start failed (non-fatal): ") + exceptionText(std::current_exception()),
                   LogLevel::warning);
        }
    }
    placeholderReached(QStringLiteral("failover.boot"));
}

} // namespace bw
