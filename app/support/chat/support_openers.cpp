/*
 * Opens the support site or the chat page in the browser, and when the launch fails or throws,
 * copies the support addresses and shows a notice. The public openers get their URL from the hooks
 * and pass it to openWithFallback, which awaits the launch and then hands over to
 * openSupportWithFallback if the caller's view still exists. The quiet opener skips that second
 * step.
 */
#include "support/chat/support_openers.h"

#include "api/endpoint_service.h"
#include "models/state/global_state.h"
#include "platform/clipboard.h"
#include "shell/service_page_opener.h"
#include "support/chat/chat_settings.h"

namespace bw {

QCoro::Task<bool> SupportOpenerHooks::launchUrl(QString url)
{
    co_return co_await bw::launchUrl(std::move(url));
}

bool SupportOpenerHooks::copyToClipboard(const QString &text)
{
    return clipboard().setText(text);
}

void SupportOpenerHooks::showNotice(const QString &text, qint64 durationMs, std::function<void()> retry)
{
    std::optional<MessageActionState> action;
    // An empty retry leaves action unset, so the notice carries no button.
    if (retry) {
        action = MessageActionState{};
        action->actionText = QStringLiteral("重试");
        action->action = Callback<void()>(std::move(retry));
    }
    globalState().showNotifier(text, std::move(action), false, durationMs);
}

EndpointCatalog SupportOpenerHooks::catalog()
{
    return endpointService().catalog();
}

QString SupportOpenerHooks::serviceSiteUrl()
{
    return QStringLiteral("https://%1/").arg(builtInSiteHost());
}

QString SupportOpenerHooks::backupChatUrl()
{
    return chatSettings().embedUrl().toString(QUrl::FullyEncoded);
}

SupportOpenerHooks &supportOpenerHooks()
{
    // The slot is looked up on each call, so hooks installed later take effect from the next call
    // on.
    static SupportOpenerHooks fallback;
    return installedSupportOpenerHooks().currentOr(fallback);
}

QStringList supportFallbackAddresses(const QString &primary, const EndpointCatalog &catalog, const QString &embedUrl)
{
    QStringList out;
    // The first occurrence keeps its place: primary A, site links A and B and an empty embedUrl
    // give A, B.
    const auto add = [&out](const QString &url) {
        if (!url.isEmpty() && !out.contains(url))
            out.append(url);
    };
    add(primary);
    for (const SiteUrl &site : catalog.site_urls)
        add(site.url);
    add(embedUrl);
    return out;
}

QString supportFallbackNotice(const QStringList &addresses)
{
    if (addresses.size() == 1)
        return QStringLiteral("客服暂时无法打开，已复制客服地址到剪贴板：\n") + addresses.first();
    return QStringLiteral("客服暂时无法打开，已复制官网与备用客服地址(共 ") + QString::number(addresses.size())
           + QStringLiteral(" 个)到剪贴板，可在浏览器中逐个尝试");
}

void openSupportWithFallback(QPointer<QObject> context, const QString &primaryUrl, std::function<void()> retry)
{
    SupportOpenerHooks &hooks = supportOpenerHooks();
    const QStringList addresses = supportFallbackAddresses(primaryUrl, hooks.catalog(), hooks.backupChatUrl());
    if (addresses.isEmpty())
        return;
    try {
        (void)hooks.copyToClipboard(addresses.join(u'\n'));
    } catch (...) {
    }
    // The copy is made before this check, so a direct caller whose view has gone still gets the
    // addresses on the clipboard.
    if (!context)
        return;
    hooks.showNotice(supportFallbackNotice(addresses), kSupportFallbackNoticeMs, std::move(retry));
}

namespace {

QCoro::Task<> openWithFallback(QPointer<QObject> context, QString url)
{
    bool opened = false;
    try {
        opened = co_await supportOpenerHooks().launchUrl(url);
    } catch (...) {
        opened = false;
    }
    // The view can go away while the launch is awaited, so context is tested only now. No retry is
    // passed, which leaves this notice without its button.
    if (!opened && context)
        openSupportWithFallback(context, url);
}

} // namespace

QCoro::Task<> openServiceSite(QPointer<QObject> context)
{
    co_await openWithFallback(context, supportOpenerHooks().serviceSiteUrl());
}

QCoro::Task<> openBackupChatChannel(QPointer<QObject> context)
{
    co_await openWithFallback(context, supportOpenerHooks().backupChatUrl());
}

QCoro::Task<> openServiceSiteQuietly()
{
    try {
        (void)co_await supportOpenerHooks().launchUrl(supportOpenerHooks().serviceSiteUrl());
    } catch (...) {
    }
}

} // namespace bw
