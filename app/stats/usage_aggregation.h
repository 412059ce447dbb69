#pragma once

// Filling the usage history tick by tick and keeping its window: the open
// hour, rolling hours older than 48 into local days, dropping days older than
// 89. Hours are UTC; days and hours of day follow the machine's local zone as
// it is when an hour is rolled up or viewed.

#include "stats/usage_history.h"

#include <QDateTime>

#include <functional>

namespace bw {

// Told after every change of the history that the next flush must write.
using MarkHistoryDirty = std::function<void()>;

inline constexpr qint64 kMsPerHour = 3'600'000;
inline constexpr qsizetype kOpenHourRemoteCap = 256;
inline constexpr qsizetype kHourProcessCap = 64;
inline constexpr qsizetype kClosedHourRemoteCap = 20;
inline constexpr qint64 kDetailHours = 48;

// The bucket of the current UTC hour (bw::clock()), closing the previous one
// first when the hour moved on. The reference lives until the hours change.
HourBucket &currentHourBucket(UsageHistory &history, const MarkHistoryDirty &markDirty);

// One observation; up and down at or below 0 are ignored.
void addTrafficDelta(HourBucket &hour, qint64 downBytes, const QString &host, const QString &outbound,
                     const QString &processLabel, TrafficRouteClass kind, const QString &ruleText, qint64 upBytes);

// A tick at which the core could not be asked.
void addIpcUnavailableMinute(UsageHistory *history, const MarkHistoryDirty &markDirty);

bool isEmptyHour(const HourBucket &hour);

void trimWindow(UsageHistory *history, const MarkHistoryDirty &markDirty);
void rollUpOldHours(UsageHistory &history, qint64 cutoffHour);
bool dropOldDays(UsageHistory &history, const QString &today);
QString dayKeyOf(const QDateTime &localTime);

QList<TargetUsage> mergeTargets(const QList<TargetUsage> &existing, const QList<TargetUsage> &more);
// The stored days with every hour folded in; the history stays as it is.
QList<DayBucket> buildDayView(const UsageHistory &history);
QList<ProcessUsage> topProcesses(const QList<DayBucket> &days);

} // namespace bw
