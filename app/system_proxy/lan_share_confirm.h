#pragma once

// The one-time confirmation after LAN sharing (allow-lan) is switched on:
// every device that shares this machine's connection counts against the
// plan's device quota, so the user acknowledges that once per installation.

#include "platform/state/provider_container.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace bw {

inline constexpr auto kLanShareAcknowledgedKey = "client_lan_share_acknowledged_v1";

// False also when the stored value cannot be read.
bool readLanShareAcknowledged();
// Stores the acknowledgement; the failure's text, none when it was kept.
std::optional<QString> setLanShareAcknowledged();

// The dialog's quota sentence for the plan's device limit and the devices
// signed in now; a limit below 1 gives the short form.
QString lanShareQuotaLine(qint64 deviceLimit, qint64 deviceCount);

// Shows the confirmation with the quota sentence: true for "确认开启", false
// for "取消", none when no window shows dialogs.
using LanShareAsk = std::function<QCoro::Task<std::optional<bool>>(QString quotaLine)>;
QCoro::Task<std::optional<bool>> askLanShareConfirmation(QString quotaLine);

// True when LAN sharing stays on. Without an earlier acknowledgement it asks
// (over context, which must still be mounted) and switches allow-lan back
// off unless the user confirmed.
QCoro::Task<bool> toggleAllowLan(QPointer<QObject> context, ProviderContainer &container, LanShareAsk ask = {});

} // namespace bw
