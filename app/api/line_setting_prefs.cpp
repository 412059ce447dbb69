#include "api/line_setting_prefs.h"

#include "models/records/app_exception.h"
#include "models/records/app_log.h"
#include "platform/preferences.h"
#include "platform/serialized_prefs_write.h"
#include "storage/files/storage_error.h"

#include <exception>

namespace bw {

namespace {

StorageError refusedWrite()
{
    return StorageError(StorageError::Kind::state, QStringLiteral("prefs flush returned false"));
}

} // namespace

bool isLineTierPreference(const QString &value)
{
    return value == QLatin1String("auto") || value == QLatin1String("prefer_non_relay") ||
           value == QLatin1String("relay_first");
}

bool saveFailoverKillSwitch(bool value)
{
    if (preferences().setBool(QString::fromLatin1(kFailoverKillSwitchKey), value))
        return true;
    appLog(QStringLiteral("[secure-storage] saveFailoverKillSwitch persist failed (value=%1): prefs flush returned false")
               .arg(value ? QStringLiteral("true") : QStringLiteral("false")),
           LogLevel::warning);
    return false;
}

bool saveFailoverGlobalPause(bool value)
{
    if (preferences().setBool(QString::fromLatin1(kFailoverGlobalPauseKey), value))
        return true;
    appLog(QStringLiteral("[secure-storage] saveFailoverGlobalPause persist failed (value=%1): prefs flush returned false")
               .arg(value ? QStringLiteral("true") : QStringLiteral("false")),
           LogLevel::warning);
    return false;
}

QCoro::Task<void> saveSmartSelectionAllowed(bool value)
{
    if (!preferences().setBool(QString::fromLatin1(kSmartSelectionAllowedKey), value))
        throw refusedWrite();
    co_return;
}

QCoro::Task<void> saveLineTierPreference(QString value)
{
    if (!isLineTierPreference(value))
        co_return;
    std::exception_ptr error;
    try {
        co_await runSerializedPrefsWrite<void>([value](PrefsWriteContext) -> QCoro::Task<void> {
            if (!preferences().setString(QString::fromLatin1(kLineTierPreferenceKey), value))
                throw refusedWrite();
            co_return;
        });
    } catch (...) {
        error = std::current_exception();
    }
    if (error)
        appLog(QStringLiteral("[secure-storage] saveLineTierPreference persist failed (value=\"%1\"): ").arg(value) +
                   exceptionText(error) + QStringLiteral("\n(no stack)"),
               LogLevel::warning);
}

} // namespace bw
