#include "rules/chain/chain_proxy_page_model.h"

#include "models/records/app_exception.h"
#include "models/records/app_log.h"
#include "platform/one_shot.h"
#include "rules/chain/chain_cards.h"
#include "rules/chain/chain_page_actions.h"
#include "rules/chain/chain_quick_fill_model.h"
#include "rules/chain_exit_node.h"
#include "rules/proxy_chain_service.h"

#include <exception>

namespace bw {

namespace {

QString str(const char *utf8)
{
    return QString::fromUtf8(utf8);
}

QCoro::Task<> awaitFirstLoad(std::weak_ptr<ChainProxyPageModel> weak, OneShot<bool> load)
{
    try {
        // A refused load (an account switch overtook it) still opens the page,
        // on whatever node the service holds.
        (void)co_await load;
    } catch (...) {
        appLog(QStringLiteral("[proxy-chain] 链式配置首次加载失败: ") + exceptionText(std::current_exception()),
               LogLevel::warning);
    }
    if (const auto model = weak.lock())
        model->markLoaded();
}

// Runs an action to its end on its own; the action holds the page.
void launch(QCoro::Task<> task)
{
    (void)task;
}

} // namespace

std::shared_ptr<ChainProxyPageModel> ChainProxyPageModel::create(ProxyChainService &service)
{
    // Deleted on the UI loop's next turn, never from inside a call the last
    // holder is making into it.
    std::shared_ptr<ChainProxyPageModel> model(new ChainProxyPageModel(service),
                                               [](ChainProxyPageModel *m) { m->deleteLater(); });
    launch(awaitFirstLoad(model, service.ensureChainExitLoaded()));
    return model;
}

std::shared_ptr<ChainProxyPageModel> ChainProxyPageModel::create()
{
    return create(proxyChainService());
}

ChainProxyPageModel::ChainProxyPageModel(ProxyChainService &service)
    : m_service(&service), m_quickFill(new ChainProxyQuickFillModel(this))
{
    m_quickFill->setEditorFill([this](const QString &yaml) { fillEditorFromQuickFill(yaml); });
    connect(&service, &ProxyChainService::stateChanged, this, &ChainProxyPageModel::changed);
}

ChainProxyPageModel::~ChainProxyPageModel() = default;

template <typename T>
void ChainProxyPageModel::assign(T &field, T value)
{
    if (field == value)
        return;
    field = std::move(value);
    emit changed();
}

void ChainProxyPageModel::markLoaded()
{
    if (m_mounted)
        assign(m_loaded, true);
}

void ChainProxyPageModel::unmount()
{
    if (!m_mounted)
        return;
    m_mounted = false;
    emit dialogsDismissed();
    // Every open dialog answers no; the answers resume their actions, which
    // then find the page gone.
    const auto open = std::exchange(m_openDialogs, {});
    for (const auto &answer : open)
        answer->complete(false);
    emit changed();
}

void ChainProxyPageModel::showSnackBar(const QString &text)
{
    if (m_mounted)
        emit snackRequested(text);
}

void ChainProxyPageModel::setBusy(bool busy)
{
    assign(m_busy, busy);
}

void ChainProxyPageModel::setSaving(bool saving)
{
    assign(m_saving, saving);
}

void ChainProxyPageModel::setTesting(bool testing)
{
    assign(m_testing, testing);
}

void ChainProxyPageModel::setSaveMessage(std::optional<QString> text)
{
    assign(m_editorError, std::move(text));
}

void ChainProxyPageModel::setTestStatus(std::optional<ChainTestStatus> status)
{
    assign(m_message, std::move(status));
}

void ChainProxyPageModel::setEditorText(const QString &text)
{
    assign(m_editorText, text);
}

void ChainProxyPageModel::setQuickFillInput(const QString &text)
{
    m_quickFill->setLine(text);
}

void ChainProxyPageModel::setQuickFillMessage(const QString &text, bool isError)
{
    m_quickFill->setStatus(text, isError);
}

void ChainProxyPageModel::smartParseExitLine()
{
    m_quickFill->smartParseExitLine();
}

QObject *ChainProxyPageModel::quickFillObject() const
{
    return m_quickFill;
}

void ChainProxyPageModel::fillEditorFromQuickFill(const QString &text)
{
    if (m_editorText == text && !m_editorError)
        return;
    m_editorText = text;
    m_editorError.reset();
    emit changed();
}

QCoro::Task<bool> ChainProxyPageModel::ask(QString kind, QString type)
{
    if (!m_mounted)
        co_return false;
    const int id = m_nextDialogId++;
    const auto answer = std::make_shared<OneShot<bool>>();
    m_openDialogs.insert(id, answer);
    emit dialogRequested(id, kind, type);
    const bool yes = co_await *answer;
    co_return yes;
}

void ChainProxyPageModel::answerDialog(int id, bool yes)
{
    const auto answer = m_openDialogs.take(id);
    if (answer)
        answer->complete(yes);
}

QCoro::Task<bool> ChainProxyPageModel::confirmUdpDirect(QString type)
{
    return ask(kUdpDialog, type);
}

QCoro::Task<bool> ChainProxyPageModel::confirmEnableChain()
{
    return ask(kEnableDialog, QString());
}

QCoro::Task<bool> ChainProxyPageModel::confirmClearChain()
{
    return ask(kClearDialog, QString());
}

QVariantMap ChainProxyPageModel::dialogTexts(const QString &kind, const QString &type) const
{
    if (kind == kUdpDialog) {
        const QString text =
            type == QLatin1String("http")
                ? str("HTTP 代理在协议上就没有 UDP 通道，这不是配置问题，任何 HTTP 出口都一样。\n\n"
                      "如果继续启用：网页浏览、API 等 TCP 流量会经你的出口，但 UDP（QUIC/HTTP3、部分游戏与语音）"
                      "会从本机直接出网，暴露你的真实 IP。\n\n"
                      "⚠ QUIC/HTTP3 不是「不通」——它会直接以你本机的真实 IP 成功连出去，目标网站看到的是你的真实 "
                      "IP，而且你不会察觉。\n\n"
                      "如果你要的是「出口 IP 干净且一致」，请改用支持 UDP 的 SOCKS5 出口。")
                : str("这个出口没有声明支持 UDP（") + type
                      + str(" 的 udp 字段默认关闭）。\n\n"
                            "如果继续启用：TCP 流量会经你的出口，但 UDP 会从本机直接出网，暴露你的真实 IP。\n\n"
                            "若你的出口其实支持 UDP，请在粘贴的内容里加一行 udp: true 再保存，那样 UDP "
                            "也会走出口。");
        return {{QStringLiteral("title"), str("这个出口不承载 UDP")},
                {QStringLiteral("text"), text},
                {QStringLiteral("noText"), str("取消保存")},
                {QStringLiteral("yesText"), str("接受风险并保存")},
                {QStringLiteral("yesFilled"), false}};
    }
    if (kind == kEnableDialog) {
        return {
            {QStringLiteral("title"), str("确认启用链式代理？")},
            {QStringLiteral("text"),
             str("这是一项面向少数高级用户的进阶功能。打开后，主代理列表会多出一个「🏠 "
                 "自定义出口」组——只有当你主动选择它，流量才会经我们的节点中转到你刚才粘贴的出口节点；"
                 "不选择则一切照旧，不影响其他线路。\n\n"
                 "⚠ 注意：\n"
                 "• 速度受出口节点上行带宽限制，可能比直接用普通节点慢；\n"
                 "• 出口节点离线时该路径会失效，请回到主页切回普通节点即可恢复；\n"
                 "• 我们不会主动监控你出口节点的状态，故障转移不覆盖此项；\n"
                 "• 并非所有流量都经过出口：国内网站、微软服务等按规则直连，DNS 解析仍由本机完成；\n"
                 "• 出口不支持 UDP 时，QUIC/HTTP3、游戏与语音会从本机直接出网（暴露真实 "
                 "IP）。保存这类出口时会单独向你确认。\n\n"
                 "如果你不清楚自己在做什么，请取消——不开启不影响任何已有功能。")},
            {QStringLiteral("noText"), str("取消")},
            {QStringLiteral("yesText"), str("我明白了，启用")},
            {QStringLiteral("yesFilled"), true}};
    }
    if (kind == kClearDialog) {
        return {{QStringLiteral("title"), str("清除已配置节点")},
                {QStringLiteral("text"),
                 str("将删除已保存的出口节点配置（含密码 / UUID 等加密内容），并自动关闭链式代理开关。是否继续？")},
                {QStringLiteral("noText"), str("取消")},
                {QStringLiteral("yesText"), str("删除")},
                {QStringLiteral("yesFilled"), true}};
    }
    return {};
}

void ChainProxyPageModel::save()
{
    launch(saveChainExitFromPaste(page()));
}

void ChainProxyPageModel::testConnection()
{
    launch(testChainLink(page()));
}

void ChainProxyPageModel::clearNode()
{
    launch(clearChainExitFromPage(page()));
}

void ChainProxyPageModel::switchChain(bool enabled)
{
    launch(toggleChainEnabled(page(), enabled));
}

void ChainProxyPageModel::pasteEditorFromClipboard()
{
    launch(pasteChainExitFromClipboard(page()));
}

void ChainProxyPageModel::pasteQuickFillFromClipboard()
{
    launch(pasteChainProxyFromClipboard(page()));
}

QString ChainProxyPageModel::messageTone() const
{
    if (!m_message)
        return QString();
    switch (m_message->tone) {
    case ChainStatusTone::success:
        return QStringLiteral("success");
    case ChainStatusTone::error:
        return QStringLiteral("error");
    case ChainStatusTone::plain:
        break;
    }
    return QString();
}

namespace {
ChainExitNode nodeOf(const QPointer<ProxyChainService> &service)
{
    return service ? service->state() : notConfiguredChainExit();
}
} // namespace

bool ChainProxyPageModel::chainEnabled() const
{
    return nodeOf(m_service).enabled;
}

bool ChainProxyPageModel::nodeComplete() const
{
    return isChainExitComplete(nodeOf(m_service));
}

QString ChainProxyPageModel::nodeDisplayName() const
{
    return nodeOf(m_service).displayName;
}

QString ChainProxyPageModel::nodeType() const
{
    return nodeOf(m_service).type;
}

QString ChainProxyPageModel::nodeServer() const
{
    return nodeOf(m_service).server;
}

int ChainProxyPageModel::nodePort() const
{
    return nodeOf(m_service).port;
}

qint64 ChainProxyPageModel::nodeLastTestEpochMs() const
{
    return nodeOf(m_service).lastTestEpochMs.value_or(-1);
}

bool ChainProxyPageModel::nodeAllowUdpDirect() const
{
    return nodeOf(m_service).allowUdpDirect;
}

bool ChainProxyPageModel::nodeCarriesUdp() const
{
    return chainExitCarriesUdp(nodeOf(m_service));
}

QVariantMap ChainProxyPageModel::savedNode() const
{
    return savedExitNodeCardFields(nodeOf(m_service));
}

ChainProxyPageHost::ChainProxyPageHost(QObject *parent) : QObject(parent), m_model(ChainProxyPageModel::create()) {}

ChainProxyPageHost::~ChainProxyPageHost()
{
    m_model->unmount();
}

} // namespace bw
