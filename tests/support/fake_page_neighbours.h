/*
 * Each fake sets itself as the current instance of its interface when constructed and sets null
 * when destroyed, so an earlier instance is not restored and two of one kind should not overlap.
 * The test writes answers and state into public members or through small setters, and reads back
 * the recorded calls. Where a fake has a changed() signal, the new state is stored before it is
 * emitted, so a slot that reads back sees the new value.
 */
#pragma once

// Fakes of the pages' neighbours: the controller's feedback, the core
// recovery, the session and the environment blockers. Each installs itself
// for its lifetime and keeps what it was asked.

#include "models/state/page_feedback.h"
#include "core/core_recovery_view.h"
#include "models/state/account_session.h"
#include "models/state/env_blockers.h"

#include <QSet>
#include <QStringList>

namespace bw::test {

class FakePageFeedback final : public PageFeedback
{
public:
    FakePageFeedback() { setPageFeedback(this); }
    ~FakePageFeedback() override { setPageFeedback(nullptr); }
    FakePageFeedback(const FakePageFeedback &) = delete;
    FakePageFeedback &operator=(const FakePageFeedback &) = delete;

    void showAppDialog(const QString &dialog, const QVariantMap &properties,
                       std::function<void(std::optional<QVariant>)> done) override
    {
        dialogs.append(dialog);
        dialogProperties.append(properties);
        // The answer is given before this call returns, so dialogAnswer must be set beforehand;
        // left alone, it reports no value.
        done(dialogAnswer);
    }
    void showMessage(const QString &message, const QString &, bool,
                     std::function<void(std::optional<bool>)> done) override
    {
        messages.append(message);
        done(messageAnswer);
    }
    void pushMessage(QObject *, const QString &text) override { notices.append(text); }
    QCoro::Task<std::optional<QVariant>> safeRun(std::function<QCoro::Task<QVariant>()> step, QString title,
                                                 bool silence) override
    {
        // Recorded before the step starts, so a failing step is listed too, and runs and silences
        // match index by index.
        runs.append(title);
        silences.append(silence);
        try {
            co_return co_await step();
        } catch (...) {
            // Any exception ends here: its user-facing text is kept and the caller gets nullopt,
            // whatever silence was.
            failures.append(userFacingErrorText(std::current_exception()));
            co_return std::nullopt;
        }
    }

    QObject dummyContext;
    std::optional<QVariant> dialogAnswer;
    // Messages are confirmed unless the test sets false, or nullopt for no answer.
    std::optional<bool> messageAnswer = true;
    QStringList dialogs, messages, notices, runs;
    // What a failed step told the user, and whether each run asked for a notice.
    QStringList failures;
    QList<bool> silences;
    QList<QVariantMap> dialogProperties;
};

class FakeCoreRecovery final : public CoreRecoveryView
{
public:
    FakeCoreRecovery() { setCoreRecoveryView(this); }
    ~FakeCoreRecovery() override { setCoreRecoveryView(nullptr); }

    CoreRecoveryUiSnapshot snapshot() const override { return m_snapshot; }
    bool longRecovery() const override { return m_long; }
    // Emits changed() even when the value stays the same.
    void setLongRecovery(bool on) override
    {
        m_long = on;
        emit changed();
    }
    QCoro::Task<std::optional<QString>> userManualRetry(bool bypassCooldown) override
    {
        // One entry per retry, holding its bypassCooldown flag, so the list's size is the number
        // of retries.
        retries.append(bypassCooldown);
        co_return retryError;
    }
    void set(CoreRecoveryUiSnapshot s)
    {
        m_snapshot = s;
        emit changed();
    }

    QList<bool> retries;
    std::optional<QString> retryError;

private:
    CoreRecoveryUiSnapshot m_snapshot;
    bool m_long = false;
};

class FakeAccountSession final : public AccountSession
{
public:
    FakeAccountSession() { setAccountSession(this); }
    ~FakeAccountSession() override { setAccountSession(nullptr); }

    // Follows from whether a user is set, so the state and currentUser() cannot disagree.
    AuthState authState() const override { return m_user ? AuthState::authenticated : AuthState::unauthenticated; }
    std::optional<UserInfo> currentUser() const override { return m_user; }
    PlanSummary planSummaryOf(const std::optional<UserInfo> &user) const override
    {
        PlanSummary s;
        // Judged by the user passed in, not the one signed in; no user gets the personal label.
        s.lineLabel = user && isEnterprisePlanType(user->planType) ? QStringLiteral("企业线路")
                                                                   : QStringLiteral("个人线路");
        s.trafficMetered = metered;
        return s;
    }
    QCoro::Task<std::optional<QString>> logout() override
    {
        ++logouts;
        // The user is signed out, and changed() emitted, even when logoutError is set to report a
        // failure.
        signIn(std::nullopt);
        co_return logoutError;
    }
    void signIn(std::optional<UserInfo> user)
    {
        m_user = std::move(user);
        emit changed();
    }

    bool metered = false;
    int logouts = 0;
    std::optional<QString> logoutError;

private:
    std::optional<UserInfo> m_user;
};

class FakeEnvBlockers final : public EnvBlockers
{
public:
    FakeEnvBlockers() { setEnvBlockers(this); }
    ~FakeEnvBlockers() override { setEnvBlockers(nullptr); }

    // Gives the published findings in their order, minus those whose id was dismissed. With a and
    // b published and a dismissed, only b is returned.
    QList<DiagnosticFinding> blockers() const override
    {
        QList<DiagnosticFinding> out;
        for (const DiagnosticFinding &f : found)
            if (!dismissed.contains(f.id))
                out.append(f);
        return out;
    }
    void dismiss(const QString &id) override
    {
        dismissed.insert(id);
        emit changed();
    }
    void publish(QList<DiagnosticFinding> findings)
    {
        // Replaces the findings but keeps the dismissed ids, so a finding published again under a
        // dismissed id stays hidden.
        found = std::move(findings);
        emit changed();
    }

    // The full list, dismissed findings included; blockers() does the filtering.
    QList<DiagnosticFinding> found;
    QSet<QString> dismissed;
};

} // namespace bw::test
