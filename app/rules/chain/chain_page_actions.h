#pragma once

// What the chain proxy page does when the user acts: the guards, the dialogs,
// the service calls, the local re-apply that makes a change take effect at
// once, and every message the page shows. Each action takes the page's
// context (see chain_page_context.h) and the process-wide ProxyChainService.

#include "models/records/enums_apply.h"
#include "platform/expected.h"
#include "platform/replaceable.h"
#include "rules/chain/chain_page_context.h"
#include "rules/exit_node_validation.h"

#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace bw {

// The five page actions and the quick-fill form's paste.
QCoro::Task<> saveChainExitFromPaste(ChainPage page);
QCoro::Task<> pasteChainExitFromClipboard(ChainPage page);
QCoro::Task<> pasteChainProxyFromClipboard(ChainPage page);
QCoro::Task<> clearChainExitFromPage(ChainPage page);
QCoro::Task<> toggleChainEnabled(ChainPage page, bool enabled);
QCoro::Task<> testChainLink(ChainPage page);

struct ChainProbeResult
{
    bool ok = false;
    QString text;
    bool operator==(const ChainProbeResult &) const = default;
};

// The two test URLs, tried in order: a connectivity endpoint that answers
// 204, then the home page of a large mainland search engine. A test replaces
// them through the setting.
inline const QStringList kChainProbeUrls{QStringLiteral("https://www.gstatic.com/generate_204"),
                                         QStringLiteral("https://www.baidu.com")};
inline Replaceable<QStringList> &chainProbeUrlsSetting()
{
    return processWideSlot<QStringList, struct ChainProbeUrlsTag>();
}
QStringList chainProbeUrls();
// The site the success text sends the user to for the exit IP.
inline const QString kChainIpInfoHost = QStringLiteral("ip.sb");
// The most one probe of one URL may take.
inline constexpr qint64 kChainProbeLimitMs = 12000;
QCoro::Task<ChainProbeResult> probeChainLink();

// The clear action's closing message, by whether everything was removed and
// how the re-apply ended.
QString chainClearMessage(bool removed, const std::optional<QString> &reapplyFailure);

// The local re-apply as the page uses it: a failure text, or none.
QCoro::Task<std::optional<QString>> reapplyForChainChange();

// --- what the actions need of the layers above -------------------------------

// Told how the apply ended.
using ChainApplyObserver = std::function<void(ApplyObservation outcome, const QString &reason)>;
// Rebuilds and applies the current subscription: none on success, else the
// failure's text ("__NO_RAW_CACHE__" when the raw copy is missing). Until the
// subscription service installs one it answers "__NO_RAW_CACHE__".
using ChainSubscriptionReapply = std::function<QCoro::Task<std::optional<QString>>(ChainApplyObserver observer)>;
inline Replaceable<ChainSubscriptionReapply> &chainSubscriptionReapplyHook()
{
    return processWideSlot<ChainSubscriptionReapply, struct ChainSubscriptionReapplyTag>();
}

// One delay test of a proxy through the running core: the delay in ms (0 or
// less when the test timed out), or the failure's text. The caller bounds it.
// Until the core link installs one, every test fails.
using ChainDelayTest = std::function<QCoro::Task<Expected<int, QString>>(QString proxyName, QString url)>;
inline Replaceable<ChainDelayTest> &chainDelayTestHook() 
{
    return processWideSlot<ChainDelayTest, struct ChainDelayTestTag>();
}

// Whether the proxy is running. Until the shell installs its start flag, it is
// not, and no test runs.
using ProxyRunningCheck = std::function<bool()>;
inline Replaceable<ProxyRunningCheck> &chainProxyRunningHook() 
{
    return processWideSlot<ProxyRunningCheck, struct ChainProxyRunningTag>();
}

} // namespace bw
