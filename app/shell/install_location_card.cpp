#include "shell/install_location_card.h"

#include "models/state/install_gate.h"
#include "shell/install_location_client.h"
#include "shell/relocation_launcher.h"
#include "system_proxy/tun_authorization.h"

namespace bw {

InstallCardFailure installCardFailure(std::optional<RelocateOutcome> outcome)
{
    switch (outcome.value_or(RelocateOutcome::failed)) {
    case RelocateOutcome::needsUpdate:
        return {QStringLiteral("「应用程序」里已有旧版本"),
                QStringLiteral("请退出后从安装包把新版拖进「应用程序」并选择「替换」。"), false};
    case RelocateOutcome::installedNeedsLaunch:
        return {QStringLiteral("已移动完成"), QStringLiteral("请从「应用程序」文件夹打开本应用。"), false};
    case RelocateOutcome::hazard:
        return {QStringLiteral("「应用程序」里的同名位置被占用"),
                QStringLiteral("已在访达中为你定位,请手动处理后再试。"), false};
    default:
        break;
    }
    return {QStringLiteral("移动未成功"), QStringLiteral("你可以重试,或手动把 App 拖到「应用程序」。"), true};
}

InstallLocationCardModel::InstallLocationCardModel(QObject *parent)
    : InstallLocationCardModel(InstallLocationCardHooks{}, parent)
{
}

InstallLocationCardModel::InstallLocationCardModel(InstallLocationCardHooks hooks, QObject *parent)
    : QObject(parent), m_hooks(std::move(hooks))
{
    if (!m_hooks.checkLocation)
        m_hooks.checkLocation = checkBadInstallLocation;
    if (!m_hooks.move)
        m_hooks.move = [] { return launchRelocation(); };
    if (!m_hooks.openApplicationsFolder)
        m_hooks.openApplicationsFolder = bw::openApplicationsFolder;
}

InstallLocationCardModel::~InstallLocationCardModel()
{
    dispose();
}

bool InstallLocationCardModel::shown() const
{
    return shouldShowInstallGateCard();
}

QString InstallLocationCardModel::phase() const
{
    switch (installGate().movePhase()) {
    case InstallGatePhase::moving:
        return QStringLiteral("moving");
    case InstallGatePhase::failed:
        return QStringLiteral("failed");
    case InstallGatePhase::idle:
        break;
    }
    return QStringLiteral("idle");
}

QString InstallLocationCardModel::title() const
{
    switch (installGate().movePhase()) {
    case InstallGatePhase::moving:
        return QStringLiteral("正在移动到「应用程序」…");
    case InstallGatePhase::failed:
        return installCardFailure(installGate().outcome()).title;
    case InstallGatePhase::idle:
        break;
    }
    return QStringLiteral("请先安装到「应用程序」");
}

QString InstallLocationCardModel::text() const
{
    switch (installGate().movePhase()) {
    case InstallGatePhase::moving:
        return QStringLiteral("请稍候,完成后会自动切换到已安装的版本。");
    case InstallGatePhase::failed:
        return installCardFailure(installGate().outcome()).text;
    case InstallGatePhase::idle:
        break;
    }
    return QStringLiteral("你正从安装包或临时位置运行本应用。在此位置下,TUN 模式和应用内自动升级将无法使用。");
}

bool InstallLocationCardModel::canRetry() const
{
    return installGate().movePhase() == InstallGatePhase::failed && installCardFailure(installGate().outcome()).retry;
}

void InstallLocationCardModel::start()
{
    if (m_gate)
        return;
    m_gate = connect(&installGate(), &InstallGate::changed, this, &InstallLocationCardModel::changed);
    QCoro::Task<void> check = m_hooks.checkLocation();
}

void InstallLocationCardModel::dispose()
{
    if (m_gate)
        disconnect(m_gate);
    m_gate = {};
}

void InstallLocationCardModel::move()
{
    // The button exists only in the idle view; a late second press changes nothing.
    if (installGate().movePhase() != InstallGatePhase::idle)
        return;
    QCoro::Task<void> moving = m_hooks.move();
}

void InstallLocationCardModel::openApplicationsFolder()
{
    QCoro::Task<void> opening = m_hooks.openApplicationsFolder();
}

void InstallLocationCardModel::retry()
{
    resetInstallGate();
}

void InstallLocationCardModel::toggleOptions()
{
    m_expanded = !m_expanded;
    emit changed();
}

void InstallLocationCardModel::continueHere()
{
    dismissInstallGateCard();
}

} // namespace bw
