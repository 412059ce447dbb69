#include "diagnostics/network_diagnosis_page_qml.h"

#include "diagnostics/diagnostics_qml.h"
#include "models/state/global_state.h"
#include "shell/app_shell_host.h"
#include "system_proxy/reapply_card.h"

namespace bw {

namespace {

QStringList rowsOf(const QList<DiagnosticFinding> &items)
{
    QStringList rows;
    for (const DiagnosticFinding &f : items)
        rows << f.title + QStringLiteral(" · ") + f.detail;
    return rows;
}

} // namespace

NetworkDiagnosisPageView::NetworkDiagnosisPageView(QObject *parent) : QObject(parent)
{
    if (ProviderContainer *container = installedRootContainer().current()) {
        m_reapply = std::make_unique<ReapplySystemProxyCard>(*container);
        connect(m_reapply.get(), &ReapplySystemProxyCard::notice, this, [](const QString &text, int ms) {
            globalState().showNotifier(text, std::nullopt, false, ms);
        });
    }
}

NetworkDiagnosisPageView::~NetworkDiagnosisPageView() = default;

void NetworkDiagnosisPageView::setModel(NetworkDiagnosisPageModel *model)
{
    if (m_model == model)
        return;
    disconnect(m_watch);
    m_model = model;
    if (model)
        m_watch = connect(model, &NetworkDiagnosisPageModel::changed, this, &NetworkDiagnosisPageView::refresh);
    emit modelChanged();
    refresh();
}

QObject *NetworkDiagnosisPageView::reapplyCard() const
{
    return m_reapply.get();
}

QString NetworkDiagnosisPageView::lineVerdict() const
{
    if (!m_model || m_model->lineCheckRunning() || !m_model->lineResult())
        return QStringLiteral("none");
    switch (m_model->lineResult()->verdict) {
    case LineHealthVerdict::normal:
        return QStringLiteral("normal");
    case LineHealthVerdict::suggestSwitch:
        return QStringLiteral("suggestSwitch");
    case LineHealthVerdict::networkUnstable:
        return QStringLiteral("networkUnstable");
    case LineHealthVerdict::localConflict:
        return QStringLiteral("localConflict");
    case LineHealthVerdict::unavailable:
        break;
    }
    return QStringLiteral("unavailable");
}

void NetworkDiagnosisPageView::refresh()
{
    emit lineChanged();
    const std::optional<DiagnosticReport> report = m_model ? m_model->report() : std::nullopt;
    // The model says "changed" for every step of the line check too; the
    // cards are made again only for a new report, so an open card stays open.
    if (report == m_shownReport)
        return;
    m_shownReport = report;
    qDeleteAll(m_problemItems);
    m_problemItems.clear();
    m_passedRows.clear();
    m_incompleteRows.clear();
    m_systemProxyProblem = false;
    m_shadowed = false;
    if (m_model && report) {
        for (const DiagnosticFinding &f : m_model->problems()) {
            m_problemItems.append(new DiagnosticFindingItem(f, this));
            m_systemProxyProblem = m_systemProxyProblem || f.id == QLatin1String("system_proxy");
        }
        m_passedRows = rowsOf(m_model->passed());
        m_incompleteRows = rowsOf(m_model->incomplete());
        for (const DiagnosticFinding &f : report->items)
            m_shadowed = m_shadowed || (f.id == QLatin1String("system_proxy") &&
                                        f.reasonCode == QLatin1String("system_proxy_shadowed_by_auto_config"));
    }
    if (m_reapply) {
        m_reapply->setSystemProxyProblem(m_systemProxyProblem);
        m_reapply->setShadowedByAutoConfig(m_shadowed);
    }
    emit itemsChanged();
}

} // namespace bw
