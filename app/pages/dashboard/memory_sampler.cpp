/*
 * Runs the sampling loop as a chain: a frame callback starts sampleOnce, which publishes the sum
 * and sets a timer that asks for the next frame. Each link is made only when the one before is
 * done, so samples never overlap.
 */
#include "pages/dashboard/memory_sampler.h"

#include "pages/dashboard/dashboard_cards.h"

namespace bw {

QCoro::Task<bool> forceCoreGc(CoreClient &client)
{
    if (!client.isCoreConnected())
        co_return false;
    co_return co_await client.forceGc();
}

MemorySampler::MemorySampler(AfterFrame afterFrame, CoreClient *client, std::function<qint64()> residentMemory,
                             QObject *parent)
    : QObject(parent), m_afterFrame(std::move(afterFrame)), m_client(client),
      m_residentMemory(residentMemory ? std::move(residentMemory) : std::function<qint64()>(residentMemoryBytes))
{
}

MemorySampler::~MemorySampler() = default;

CoreClient &MemorySampler::client() const
{
    return m_client != nullptr ? *m_client : CoreClient::installed().currentOr(CoreClient::instance());
}

void MemorySampler::start()
{
    if (m_started)
        return;
    m_started = true;
    scheduleStep();
}

void MemorySampler::scheduleStep()
{
    if (!m_afterFrame)
        return;
    const QPointer<MemorySampler> self(this);
    m_afterFrame([self] {
        if (self)
            sampleOnce(self);
    });
}

QCoro::Task<> MemorySampler::sampleOnce(QPointer<MemorySampler> self)
{
    // The function is static and holds a weak pointer, because the sampler can be destroyed while
    // the core is being asked.
    qint64 bytes = self->m_residentMemory();
    CoreClient &core = self->client();
    if (core.isCoreConnected()) {
        const qint64 coreBytes = co_await readCoreMemory(core);
        if (!self)
            co_return;
        bytes += coreBytes;
    }
    // An unchanged sum emits nothing, but the loop still goes on.
    if (bytes != self->m_memoryUsage) {
        self->m_memoryUsage = bytes;
        emit self->memoryUsageChanged();
        // A slot on the signal may have deleted the sampler.
        if (!self)
            co_return;
    }
    MemorySampler *sampler = self.data();
    // The lambda can hold a plain pointer because the sampler owns the timer.
    sampler->m_timer = clock().singleShot(kIntervalMs, [sampler] { sampler->scheduleStep(); });
}

QCoro::Task<bool> MemorySampler::forceGc()
{
    return forceCoreGc(client());
}

} // namespace bw
