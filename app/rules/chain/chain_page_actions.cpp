#include "rules/chain/chain_page_actions.h"

#include "models/records/app_exception.h"
#include "models/records/app_log.h"
#include "platform/clipboard.h"
#include "platform/clock.h"
#include "platform/with_timeout.h"
#include "rules/chain_exit_node.h"
#include "rules/exit_node_messages.h"
#include "rules/exit_node_paste.h"
#include "rules/proxy_chain_service.h"

#include <QUrl>

#include <memory>

namespace bw {

namespace {

const QString kBusyText = QStringLiteral("正在处理上一个操作，请稍候");
const QString kNoRawCache = QStringLiteral("__NO_RAW_CACHE__");

// Floating messages belong to the page that asked; a closed page gets none.
void snack(const ChainPage &page, const QString &text)
{
    if (page->mounted())
        page->showSnackBar(text);
}

// Clears a page flag at every exit of the action that set it.
class FlagScope
{
public:
    FlagScope(ChainPage page, void (ChainProxyPageContext::*set)(bool)) : m_page(std::move(page)), m_set(set)
    {
        ((*m_page).*m_set)(true);
    }
    ~FlagScope() { ((*m_page).*m_set)(false); }
    FlagScope(const FlagScope &) = delete;
    FlagScope &operator=(const FlagScope &) = delete;

private:
    ChainPage m_page;
    void (ChainProxyPageContext::*m_set)(bool);
};

// Save, clear and toggle: only one action at a time, and none while testing.
bool passesCommonGuard(const ChainPage &page)
{
    if (!page->busy() && !page->testing())
        return true;
    snack(page, kBusyText);
    return false;
}

QString writeKindName(ChainWriteError::Kind kind)
{
    switch (kind) {
    case ChainWriteError::Kind::notInjectable:
        return QStringLiteral("ProxyChainNotInjectableException");
    case ChainWriteError::Kind::accountChanged:
        return QStringLiteral("StateError");
    case ChainWriteError::Kind::storage:
        break;
    }
    return QStringLiteral("FileSystemException");
}

QString hostOf(const QString &url)
{
    const QString host = QUrl(url).host();
    return host.isEmpty() ? url : host;
}

Expected<std::optional<QString>, QString> readClipboard()
{
    try {
        return clipboard().readText();
    } catch (...) {
        return unexpected(exceptionText(std::current_exception()));
    }
}

bool proxyRunning()
{
    const ProxyRunningCheck check = chainProxyRunningHook().current();
    return check && check();
}

} // namespace

QStringList chainProbeUrls()
{
    const QStringList set = chainProbeUrlsSetting().current();
    return set.isEmpty() ? kChainProbeUrls : set;
}

QCoro::Task<std::optional<QString>> reapplyForChainChange()
{
    const ChainSubscriptionReapply reapply = chainSubscriptionReapplyHook().current();
    auto observed = std::make_shared<std::optional<ApplyObservation>>();
    std::optional<QString> result;
    try {
        if (!reapply) {
            result = kNoRawCache;
        } else {
            result = co_await reapply([observed](ApplyObservation outcome, const QString &) { *observed = outcome; });
        }
    } catch (...) {
        const QString error = exceptionText(std::current_exception());
        warn(QStringLiteral("[proxy-chain] 本地重新应用失败: ") + error + QStringLiteral("\n(no stack)"));
        co_return QStringLiteral("本地重新应用失败：") + error;
    }
    if (!result) {
        if (*observed && **observed != ApplyObservation::applied)
            co_return **observed == ApplyObservation::notApplied ? QStringLiteral("配置已保存，但未能应用到内核")
                                                                 : QStringLiteral("配置已保存，应用状态待确认");
        co_return std::nullopt;
    }
    if (*result == kNoRawCache)
        co_return QStringLiteral("本地缓存缺失，请在主页下拉刷新订阅后生效");
    co_return result;
}

QCoro::Task<ChainProbeResult> probeChainLink()
{
    QStringList notes;
    const ChainDelayTest test = chainDelayTestHook().current();
    for (const QString &url : chainProbeUrls()) {
        const QString host = hostOf(url);
        if (!test) {
            notes.append(host + QStringLiteral("：") + QStringLiteral("内核未连接"));
            continue;
        }
        std::optional<Expected<int, QString>> answer;
        try {
            answer = co_await withTimeout(test(kChainExitProxyName, url), kChainProbeLimitMs);
        } catch (...) {
            answer = Expected<int, QString>(unexpected(exceptionText(std::current_exception())));
        }
        if (answer && !answer->hasValue()) {
            warn(QStringLiteral("[proxy-chain] 链路探测失败 url=") + url + QStringLiteral(": ") + answer->error());
            notes.append(host + QStringLiteral("：") + answer->error());
            continue;
        }
        if (answer && answer->value() > 0)
            co_return ChainProbeResult{true, QStringLiteral("链路连通：") + url + QStringLiteral("（")
                                                 + QString::number(answer->value())
                                                 + QStringLiteral("ms）。如需确认出口 IP，请回到主页选择「🏠 "
                                                                  "自定义出口」组并访问 ")
                                                 + kChainIpInfoHost + QStringLiteral("。")};
        notes.append(host + QStringLiteral("：超时"));
    }
    co_return ChainProbeResult{false, QStringLiteral("链路探测失败：") + notes.join(QStringLiteral("；"))};
}

QCoro::Task<> saveChainExitFromPaste(ChainPage page)
{
    if (page->saving() || !passesCommonGuard(page))
        co_return;
    const FlagScope busy(page, &ChainProxyPageContext::setBusy);
    const FlagScope saving(page, &ChainProxyPageContext::setSaving);
    page->setSaveMessage(std::nullopt);
    page->setTestStatus(std::nullopt);
    const QString text = page->editorText();
    const ExitNodeParseResult parsed = parseExitNodePaste(text);
    if (!parsed.ok) {
        page->setSaveMessage(parsed.error);
        co_return;
    }

    bool allowUdpDirect = false;
    if (!exitCarriesUdp(parsed)) {
        const bool accepted = co_await page->confirmUdpDirect(parsed.type);
        if (!page->mounted())
            co_return;
        if (!accepted) {
            page->setSaveMessage(QStringLiteral("未保存:这个出口不承载 UDP,你选择了不启用。（若出口其实支持 UDP,"
                                                "请在粘贴内容里加一行 udp: true 再保存）"));
            co_return;
        }
        allowUdpDirect = true;
    }

    ProxyChainService &service = proxyChainService();
    const ChainWriteResult saved = co_await service.saveChainExitNode(
        allowUdpDirect, parsed.displayName, parsed.port, parsed.entry, parsed.server, parsed.type);
    if (!saved) {
        warn(QStringLiteral("[proxy-chain] 保存加密配置失败 type=") + writeKindName(saved.error().kind));
        page->setSaveMessage(QStringLiteral("保存失败：") + saved.error().toString());
        co_return;
    }
    // Text typed while the save ran is the user's next attempt: it stays.
    if (page->mounted() && page->editorText() == text)
        page->setEditorText(QString());

    if (!service.state().enabled) {
        snack(page, QStringLiteral("已保存。如要使用，请打开顶部「启用链式代理」开关"));
        co_return;
    }
    const std::optional<QString> failure = co_await reapplyForChainChange();
    if (!failure)
        snack(page, QStringLiteral("已保存，并已立即应用最新配置"));
    else
        snack(page, QStringLiteral("已保存，但应用配置失败：") + *failure
                        + QStringLiteral("。可在主页\"重新加载\"或下次订阅刷新时生效。"));
}

QCoro::Task<> pasteChainExitFromClipboard(ChainPage page)
{
    const auto read = readClipboard();
    if (!page->mounted())
        co_return;
    if (!read) {
        warn(QStringLiteral("[proxy-chain] 读取剪贴板失败: ") + read.error() + QStringLiteral("\n(no stack)"));
        snack(page, QStringLiteral("读取剪贴板失败"));
        co_return;
    }
    if (!*read || (*read)->isEmpty()) {
        snack(page, QStringLiteral("剪贴板为空"));
        co_return;
    }
    page->setEditorText(**read);
    page->setSaveMessage(std::nullopt);
}

QCoro::Task<> pasteChainProxyFromClipboard(ChainPage page)
{
    const auto read = readClipboard();
    if (!page->quickFillShown())
        co_return;
    if (!read) {
        warn(QStringLiteral("[proxy-chain] 快捷表单读取剪贴板失败: ") + read.error() + QStringLiteral("\n(no stack)"));
        page->setQuickFillMessage(QStringLiteral("读取剪贴板失败"), true);
        co_return;
    }
    const QString trimmed = read->value_or(QString()).trimmed();
    if (trimmed.isEmpty()) {
        page->setQuickFillMessage(QStringLiteral("剪贴板为空"), true);
        co_return;
    }
    page->setQuickFillInput(trimmed);
    page->smartParseExitLine();
}

QCoro::Task<> clearChainExitFromPage(ChainPage page)
{
    if (!page->mounted() || !passesCommonGuard(page))
        co_return;
    const FlagScope busy(page, &ChainProxyPageContext::setBusy);
    const QString text = page->editorText();
    if (!co_await page->confirmClearChain())
        co_return;

    bool removed = false;
    try {
        removed = co_await proxyChainService().clearChainExit();
    } catch (...) {
        warn(QStringLiteral("[proxy-chain] 清除配置抛出: ") + exceptionText(std::current_exception()));
    }
    const std::optional<QString> failure = co_await reapplyForChainChange();
    if (!page->mounted())
        co_return;
    if (page->editorText() == text)
        page->setEditorText(QString());
    page->setSaveMessage(std::nullopt);
    page->setTestStatus(std::nullopt);
    page->showSnackBar(chainClearMessage(removed, failure));
}

QString chainClearMessage(bool removed, const std::optional<QString> &reapplyFailure)
{
    if (!removed && !reapplyFailure)
        return QStringLiteral("未能确认完全删除：本次已停用，但磁盘上可能仍有残留，重启后配置可能恢复。请再点一次"
                              "「清除」，或重启客户端后重试。");
    if (!removed)
        return QStringLiteral("未能完全清除：磁盘上可能仍有残留，且运行中的配置未能撤下（") + *reapplyFailure
               + QStringLiteral("）——请先回主页切回普通节点，再下拉刷新订阅。");
    if (!reapplyFailure)
        return QStringLiteral("已清除链式代理配置");
    return QStringLiteral("已清除节点配置，但同步运行配置失败：") + *reapplyFailure
           + QStringLiteral("。可在主页\"重新加载\"或下次订阅刷新时彻底生效。");
}

QCoro::Task<> toggleChainEnabled(ChainPage page, bool enabled)
{
    if (!page->loaded() || !passesCommonGuard(page))
        co_return;
    ProxyChainService &service = proxyChainService();
    if (enabled) {
        const ChainExitNode node = service.state();
        if (!isChainExitInjectable(node)) {
            snack(page, notInjectableMessage(node));
            co_return;
        }
        if (!co_await page->confirmEnableChain())
            co_return;
        if (!page->mounted())
            co_return;
    }
    const FlagScope busy(page, &ChainProxyPageContext::setBusy);
    const ChainWriteResult written = co_await service.setChainEnabled(enabled);
    if (!written) {
        const ChainWriteError &error = written.error();
        if (error.kind == ChainWriteError::Kind::notInjectable) {
            warn(QStringLiteral("[proxy-chain] 开关切换时状态已变化: ") + error.toString());
            snack(page, error.toString());
        } else {
            warn(QStringLiteral("[proxy-chain] 开关写入失败: ") + error.toString());
            snack(page, QStringLiteral("开关保存失败：") + error.toString() + QStringLiteral("。请稍后重试。"));
        }
        co_return;
    }
    const std::optional<QString> failure = co_await reapplyForChainChange();
    if (!page->mounted())
        co_return;
    if (!failure)
        page->showSnackBar(enabled ? QStringLiteral("已启用：主代理列表多出「🏠 自定义出口」组，自行选择即可")
                                   : QStringLiteral("已关闭，主代理列表恢复原样"));
    else if (enabled)
        page->showSnackBar(QStringLiteral("开关已记录，但应用配置失败：") + *failure);
    else
        page->showSnackBar(QStringLiteral("开关已关闭，但配置同步失败：") + *failure
                           + QStringLiteral("。请下拉刷新订阅，或重启客户端后重试。"));
}

QCoro::Task<> testChainLink(ChainPage page)
{
    if (page->busy() || page->testing())
        co_return;
    ProxyChainService &service = proxyChainService();
    const ChainExitNode node = service.state();
    if (!isChainExitComplete(node)) {
        snack(page, QStringLiteral("请先粘贴并保存一个出口节点配置"));
        co_return;
    }
    if (!proxyRunning()) {
        page->setTestStatus(
            ChainTestStatus{QStringLiteral("请先启动代理（首页\"连接\"按钮）后再测试"), ChainStatusTone::error});
        co_return;
    }
    if (!node.enabled) {
        page->setTestStatus(ChainTestStatus{QStringLiteral("请先打开顶部「启用链式代理」开关，再点击测试"),
                                            ChainStatusTone::error});
        co_return;
    }
    std::optional<FlagScope> testing(std::in_place, page, &ChainProxyPageContext::setTesting);
    page->setTestStatus(ChainTestStatus{QStringLiteral("正在通过链路测试连通性..."), ChainStatusTone::plain});
    const ChainProbeResult result = co_await probeChainLink();
    // A closed page neither shows nor keeps a late result.
    if (!page->mounted())
        co_return;
    // The buttons come back with the result; keeping it runs behind them.
    testing.reset();
    page->setTestStatus(ChainTestStatus{result.text, result.ok ? ChainStatusTone::success : ChainStatusTone::error});
    if (!result.ok)
        co_return;
    const ChainWriteResult recorded = co_await service.recordChainTestSuccess(clock().nowMs());
    if (!recorded)
        warn(QStringLiteral("[proxy-chain] 探测结果落盘失败(不影响本次结论): ") + recorded.error().toString()
             + QStringLiteral("\n(no stack)"));
}

} // namespace bw
