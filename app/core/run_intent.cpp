#include "core/run_intent.h"

#include "models/records/app_log.h"

namespace bw {

DesiredRunState &DesiredRunState::instance()
{
    static DesiredRunState state;
    return state;
}

void DesiredRunState::setDesired(bool value, const QString &reason)
{
    if (value == m_desired)
        return;
    m_desired = value;
    appLog(QStringLiteral("[desired] ") + (value ? QStringLiteral("true") : QStringLiteral("false")) +
           QStringLiteral(" (reason=") + reason + QLatin1Char(')'));
}

StartIntent &StartIntent::instance()
{
    static StartIntent intent;
    return intent;
}

} // namespace bw
