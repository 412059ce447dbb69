#pragma once

// Sign-out from the account page. A chain exit node holds the user's own
// proxy credentials and outlives a plain sign-out, so when one is set up the
// confirmation offers to wipe it as well; on a shared machine that is the
// only way to take those credentials off it.

#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace bw {

inline const QString kSignOutTitle = QStringLiteral("退出登录");
inline const QString kSignOutText =
    QStringLiteral("确定要退出当前账户吗？\n\n退出后连接将断开；重新登录时订阅和设置会自动恢复。");
inline const QString kSignOutChainWipeLabel = QStringLiteral("同时清除链式代理配置");
inline const QString kSignOutChainWipeSubtitle = QStringLiteral("包含代理凭据；公共设备上建议勾选。");
inline const QString kSignOutProgressText = QStringLiteral("正在退出登录…");

struct SignOutAnswer
{
    bool confirmed = false;
    // Only meaningful when the dialog offered the box.
    bool wipeChain = false;
};

// What the flow needs of the page that runs it.
class AccountSignOutSurface
{
public:
    virtual ~AccountSignOutSurface() = default;
    // The confirmation, with the wipe box only when offerChainWipe.
    virtual QCoro::Task<SignOutAnswer> confirmSignOut(bool offerChainWipe) = 0;
    virtual bool isMounted() const = 0;
    virtual void showBlockingOverlay() = 0;
    virtual void removeBlockingOverlay() = 0;
};

// The e-mail of the last sign-in, none when never stored or empty.
std::optional<QString> readLastLoginEmail();

// Whether the account has a chain exit node set up, after its load. A failed
// probe is logged and answers false, which only hides the wipe box.
QCoro::Task<bool> probeChainConfiguration();

// Probe, confirm, optional wipe, then logout (the auth service's unless
// another is given); the overlay is up from the confirmation to the end of
// the logout and comes down on every path. The surface must outlive the run.
// Never throws: a failing logout is logged.
QCoro::Task<> runAccountSignOut(AccountSignOutSurface &page, std::function<QCoro::Task<>()> logout = {});

} // namespace bw
