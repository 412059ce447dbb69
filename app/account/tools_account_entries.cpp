#include "account/tools_account_entries.h"

#include "account/tools_account_actions.h"
#include "platform/one_shot.h"

#include <functional>
#include <optional>
#include <utility>

namespace bw {

struct ToolsAccountEntries::Surface final : ToolsPageSurface
{
    // None once the host is gone: the run then sees a page no longer shown.
    ToolsAccountEntries *host = nullptr;
    bool pageShown = true;
    bool overlay = false;
    std::optional<OneShot<bool>> pendingAnswer;

    QCoro::Task<bool> confirm(ToolsConfirmDialog dialog) override
    {
        if (!host)
            co_return false;
        const OneShot<bool> answered;
        pendingAnswer = answered;
        emit host->confirmRequested(dialog.title, dialog.text, dialog.cancelLabel, dialog.confirmLabel);
        co_return co_await answered;
    }
    bool isShown() const override { return host && pageShown; }
    void showBlockingOverlay() override { setOverlay(true); }
    void removeBlockingOverlay() override { setOverlay(false); }
    void setOverlay(bool visible)
    {
        if (overlay == visible)
            return;
        overlay = visible;
        if (host)
            emit host->overlayVisibleChanged();
    }
    void answer(bool confirmed)
    {
        if (pendingAnswer)
            std::exchange(pendingAnswer, std::nullopt)->complete(confirmed);
    }
};

namespace {

QCoro::Task<> runEntry(std::shared_ptr<ToolsAccountEntries::Surface> surface, bool signingOut,
                       std::function<void()> done)
{
    if (signingOut)
        co_await runToolsSignOut(*surface);
    else
        co_await runToolsQuit(*surface);
    done();
}

} // namespace

ToolsAccountEntries::ToolsAccountEntries(QObject *parent) : QObject(parent), m_surface(std::make_shared<Surface>())
{
    m_surface->host = this;
}

ToolsAccountEntries::~ToolsAccountEntries()
{
    // A dialog still open answers no, so nothing waits on a host that is gone.
    m_surface->host = nullptr;
    m_surface->answer(false);
}

void ToolsAccountEntries::signOut() { start(true); }

void ToolsAccountEntries::quit() { start(false); }

void ToolsAccountEntries::answer(bool confirmed) { m_surface->answer(confirmed); }

bool ToolsAccountEntries::shown() const { return m_surface->pageShown; }

void ToolsAccountEntries::setShown(bool shown)
{
    if (m_surface->pageShown == shown)
        return;
    m_surface->pageShown = shown;
    emit shownChanged();
}

bool ToolsAccountEntries::overlayVisible() const { return m_surface->overlay; }

void ToolsAccountEntries::start(bool signingOut)
{
    if (m_busy)
        return;
    m_busy = true;
    emit busyChanged();
    std::weak_ptr<Surface> surface = m_surface;
    (void)runEntry(m_surface, signingOut, [surface] {
        if (auto s = surface.lock(); s && s->host)
            s->host->finished();
    });
}

void ToolsAccountEntries::finished()
{
    m_busy = false;
    emit busyChanged();
}

} // namespace bw
