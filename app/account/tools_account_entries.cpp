#include "account/tools_account_entries.h"

#include "account/page_question.h"
#include "account/tools_account_actions.h"

#include <functional>
#include <utility>

namespace bw {

struct ToolsAccountEntries::Surface final : ToolsPageSurface
{
    // None once the host is gone: the run then sees a page no longer shown.
    ToolsAccountEntries *host = nullptr;
    bool pageShown = true;
    PageQuestion<bool> question;

    QCoro::Task<bool> confirm(ToolsConfirmDialog dialog) override
    {
        if (!host)
            co_return false;
        const OneShot<bool> answered = question.expect();
        emit host->confirmRequested(dialog.title, dialog.text, dialog.cancelLabel, dialog.confirmLabel);
        co_return co_await answered;
    }
    bool isShown() const override { return host && pageShown; }
    void showBlockingOverlay() override { setOverlay(true); }
    void removeBlockingOverlay() override { setOverlay(false); }
    void setOverlay(bool visible)
    {
        if (question.setOverlay(visible) && host)
            emit host->overlayVisibleChanged();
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
    m_surface->question.answer(false);
}

void ToolsAccountEntries::signOut() { start(true); }

void ToolsAccountEntries::quit() { start(false); }

void ToolsAccountEntries::answer(bool confirmed) { m_surface->question.answer(confirmed); }

bool ToolsAccountEntries::shown() const { return m_surface->pageShown; }

void ToolsAccountEntries::setShown(bool shown)
{
    if (m_surface->pageShown == shown)
        return;
    m_surface->pageShown = shown;
    emit shownChanged();
}

bool ToolsAccountEntries::overlayVisible() const { return m_surface->question.overlay(); }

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
