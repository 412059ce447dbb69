/*
 * Ties a MemorySampler to the window this item is shown in and offers its figure to QML as a
 * number and as formatted text.
 */
#include "pages/dashboard/memory_card_item.h"

#include "models/values/format_bytes.h"

#include <QPointer>
#include <QQuickWindow>

namespace bw {

MemoryCardSampler::MemoryCardSampler(QQuickItem *parent) : QQuickItem(parent)
{
    const QPointer<MemoryCardSampler> self(this);
    // frameSwapped may be emitted on the render thread, so the queued connection brings the step
    // back to this item's thread. Single shot keeps it to one step per request.
    m_sampler = std::make_unique<MemorySampler>([self](std::function<void()> step) {
        QQuickWindow *shown = self ? self->window() : nullptr;
        if (shown == nullptr)
            return;
        // Only a drawn frame runs the step: a hidden window draws none.
        QObject::connect(shown, &QQuickWindow::frameSwapped, self.data(), std::move(step),
                         Qt::ConnectionType(Qt::QueuedConnection | Qt::SingleShotConnection));
        // Asks for a frame, as an idle window might not draw one by itself.
        shown->requestUpdate();
    });
    connect(m_sampler.get(), &MemorySampler::memoryUsageChanged, this, &MemoryCardSampler::memoryUsageChanged);
}

MemoryCardSampler::~MemoryCardSampler() = default;

QString MemoryCardSampler::valueText() const
{
    return formatBytes(m_sampler->memoryUsage()).value;
}

QString MemoryCardSampler::unitText() const
{
    return formatBytes(m_sampler->memoryUsage()).unit;
}

void MemoryCardSampler::forceGc()
{
    // Dropping the task does not cancel the request.
    QCoro::Task<bool> asking = m_sampler->forceGc();
}

void MemoryCardSampler::itemChange(ItemChange change, const ItemChangeData &value)
{
    QQuickItem::itemChange(change, value);
    // The window is null when the item leaves a scene. Moving to another window is harmless, since
    // start acts only once.
    if (change == ItemSceneChange && value.window != nullptr)
        m_sampler->start();
}

} // namespace bw
