#pragma once

// The QML side of "网络诊断": the page model's report as the cards the page
// lists (problems as finding cards, passed and incomplete items as rows), the
// two flags the re-apply card reads, and the line card's verdict by name.

#include "diagnostics/network_diagnosis_page.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>

#include <memory>

namespace bw {

class ReapplySystemProxyCard;

class NetworkDiagnosisPageView : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bw::NetworkDiagnosisPageModel *model READ model WRITE setModel NOTIFY modelChanged)
    Q_PROPERTY(QList<QObject *> problemItems READ problemItems NOTIFY itemsChanged)
    Q_PROPERTY(QStringList passedRows READ passedRows NOTIFY itemsChanged)
    Q_PROPERTY(QStringList incompleteRows READ incompleteRows NOTIFY itemsChanged)
    Q_PROPERTY(bool systemProxyProblem READ systemProxyProblem NOTIFY itemsChanged)
    Q_PROPERTY(bool shadowedByAutoConfig READ shadowedByAutoConfig NOTIFY itemsChanged)
    Q_PROPERTY(QString lineVerdict READ lineVerdict NOTIFY lineChanged)
    Q_PROPERTY(QObject *reapplyCard READ reapplyCard NOTIFY modelChanged)

public:
    explicit NetworkDiagnosisPageView(QObject *parent = nullptr);
    ~NetworkDiagnosisPageView() override;

    NetworkDiagnosisPageModel *model() const { return m_model; }
    void setModel(NetworkDiagnosisPageModel *model);
    QList<QObject *> problemItems() const { return m_problemItems; }
    QStringList passedRows() const { return m_passedRows; }
    QStringList incompleteRows() const { return m_incompleteRows; }
    bool systemProxyProblem() const { return m_systemProxyProblem; }
    bool shadowedByAutoConfig() const { return m_shadowed; }
    // "none" without a result, else the verdict's name.
    QString lineVerdict() const;
    // Null when the app has no state container (a test that installs none).
    QObject *reapplyCard() const;

signals:
    void modelChanged();
    void itemsChanged();
    void lineChanged();

private:
    void refresh();

    QPointer<NetworkDiagnosisPageModel> m_model;
    QMetaObject::Connection m_watch;
    std::optional<DiagnosticReport> m_shownReport;
    QList<QObject *> m_problemItems;
    QStringList m_passedRows;
    QStringList m_incompleteRows;
    bool m_systemProxyProblem = false;
    bool m_shadowed = false;
    std::unique_ptr<ReapplySystemProxyCard> m_reapply;
};

} // namespace bw
