#include "core/core_recovery_view.h"

#include "models/records/app_log.h"
#include "platform/placeholder.h"

#include <QPointer>

namespace bw {
namespace {

class IdleRecovery final : public CoreRecoveryView
{
public:
    CoreRecoveryUiSnapshot snapshot() const override { return {}; }
    bool longRecovery() const override { return m_long; }
    void setLongRecovery(bool on) override
    {
        if (on == m_long)
            return;
        m_long = on;
        emit changed();
    }
    QCoro::Task<std::optional<QString>> userManualRetry(bool) override
    {
        placeholderReached(QStringLiteral("recovery.manualRetry"));
        appLog(QStringLiteral("[recovery] manual retry ignored: no recovery manager attached"), LogLevel::warning);
        co_return std::nullopt;
    }

private:
    bool m_long = false;
};

// What coreRecoveryView() hands out: one object for the whole process that
// answers for whichever view is installed now and passes its changes on. A
// page made before the manager is installed (the dashboard is) therefore
// follows the manager, not the idle stand-in it would otherwise have kept.
class InstalledRecovery final : public CoreRecoveryView
{
public:
    InstalledRecovery() { follow(nullptr); }

    CoreRecoveryUiSnapshot snapshot() const override { return current().snapshot(); }
    bool longRecovery() const override { return current().longRecovery(); }
    void setLongRecovery(bool on) override { current().setLongRecovery(on); }
    QCoro::Task<std::optional<QString>> userManualRetry(bool bypassCooldown) override
    {
        co_return co_await current().userManualRetry(bypassCooldown);
    }

    void follow(CoreRecoveryView *view)
    {
        QObject::disconnect(m_watch);
        QObject::disconnect(m_gone);
        m_view = view;
        m_watch = connect(&current(), &CoreRecoveryView::changed, this, &CoreRecoveryView::changed);
        // A view destroyed while still installed leaves the idle one behind.
        if (view != nullptr)
            m_gone = connect(view, &QObject::destroyed, this, [this] { follow(nullptr); });
        emit changed();
    }

private:
    CoreRecoveryView &current() const
    {
        static IdleRecovery idle;
        return m_view.isNull() ? static_cast<CoreRecoveryView &>(idle) : *m_view;
    }

    QPointer<CoreRecoveryView> m_view;
    QMetaObject::Connection m_watch;
    QMetaObject::Connection m_gone;
};

InstalledRecovery &installedRecovery()
{
    static InstalledRecovery r;
    return r;
}

} // namespace

CoreRecoveryView &coreRecoveryView()
{
    return installedRecovery();
}

void setCoreRecoveryView(CoreRecoveryView *view)
{
    installedRecovery().follow(view);
}

} // namespace bw
