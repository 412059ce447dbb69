#pragma once

// The state behind the core recovery dialog: which form it shows (the
// missing-core advice, the recovering form, or the failure form with or
// without the hard cap), its title, text, buttons and diagnosis notice, and
// what each button does. Rebuilt from the manager on every change; closes
// itself on a success, a cancel, or a return to idle.

#include "core/core_recovery_manager.h"
#include "core/recovery_diagnosis.h"
#include "pages/recovery/recovery_hint.h"
#include "platform/clock.h"

#include <QMetaObject>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace bw {

class ProviderContainer;

struct RecoveryCopy
{
    QString title;
    QString text;
};

RecoveryCopy recoveryPhaseCopy(bool hardCap, bool recovering, std::optional<StartupFailureReason> reason);

class CoreRecoveryDialogState final : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isOpen READ isOpen NOTIFY rebuilt)
    Q_PROPERTY(QString form READ form NOTIFY rebuilt)
    Q_PROPERTY(QString title READ title NOTIFY rebuilt)
    Q_PROPERTY(QString text READ text NOTIFY rebuilt)
    Q_PROPERTY(QStringList adviceSteps READ adviceSteps NOTIFY rebuilt)
    Q_PROPERTY(QStringList buttons READ buttons NOTIFY rebuilt)
    Q_PROPERTY(QString primaryButton READ primaryButton NOTIFY rebuilt)
    Q_PROPERTY(QString diagnosisNotice READ diagnosisNotice NOTIFY rebuilt)
    Q_PROPERTY(bool offersUndoTakeover READ offersUndoTakeover NOTIFY rebuilt)
    Q_PROPERTY(bool fixing READ fixing NOTIFY rebuilt)
    Q_PROPERTY(bool hasHint READ hasHint NOTIFY rebuilt)
    Q_PROPERTY(QString hintActionLabel READ hintActionLabel NOTIFY rebuilt)
    Q_PROPERTY(bool hintActionEnabled READ hintActionEnabled NOTIFY rebuilt)

public:
    static constexpr qint64 kHardCapArmUs = 901'000'000;

    CoreRecoveryDialogState(CoreRecoveryManager &manager, RecoveryDiagnosis &diagnosis, ProviderContainer &container,
                            QObject *parent = nullptr);
    ~CoreRecoveryDialogState() override;

    // Binds the manager's snapshot and outcomes, starts the diagnosis when
    // due and checks the hard cap.
    void open();
    // The start control's opener: marks the recovery surfaced, then opens.
    Q_INVOKABLE void showCoreRecoveryDialog();
    Q_INVOKABLE void close();
    // Runs the button with this label.
    Q_INVOKABLE void press(const QString &label);

    bool isOpen() const { return m_open; }
    // "advice", "recovering" or "failed".
    QString form() const;
    QString title() const;
    QString text() const;
    QStringList adviceSteps() const;
    QStringList buttons() const;
    QString primaryButton() const;
    // The hint box's message; empty when the dialog has no hint.
    QString diagnosisNotice() const;
    bool offersUndoTakeover() const;
    std::optional<RecoveryHint> hint() const;
    bool hasHint() const { return hint().has_value(); }
    QString hintActionLabel() const;
    // The undo runs only while no fix is running.
    bool hintActionEnabled() const { return offersUndoTakeover() && !m_fixing; }
    bool fixing() const { return m_fixing; }
    const std::optional<DiagnosisResult> &diagnosis() const { return m_diagnosis; }

signals:
    void rebuilt();
    void closed();

private:
    void onSnapshot(const CoreRecoveryUiSnapshot &snapshot);
    void maybeStartDiagnosis();
    void checkHardCap();
    QCoro::Task<void> runDiagnosis(StartupFailureReason reason);
    QCoro::Task<void> undoProxyTakeover();
    QCoro::Task<void> contactThenClose();
    QCoro::Task<void> detectSecurityProduct();
    bool hardCap() const { return m_manager.isHardCap(); }

    CoreRecoveryManager &m_manager;
    RecoveryDiagnosis &m_diagnosisService;
    ProviderContainer &m_container;
    bool m_open = false;
    CoreRecoveryUiSnapshot m_lastSnapshot;
    std::optional<DiagnosisResult> m_diagnosis;
    bool m_fixing = false;
    // The first name the security-software detector gave at the last open.
    QString m_securityProduct;
    std::unique_ptr<Timer> m_hardCapTimer;
    QMetaObject::Connection m_snapshotWatch;
    QMetaObject::Connection m_outcomeWatch;
    std::shared_ptr<CoreRecoveryDialogState *> m_self = std::make_shared<CoreRecoveryDialogState *>(this);
};

} // namespace bw
