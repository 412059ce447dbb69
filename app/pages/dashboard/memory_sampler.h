#pragma once

// The memory card's loop: after a drawn frame it takes the app's resident
// memory, adds what the core reports while the link is up, publishes the sum,
// and two seconds later waits for the next drawn frame again. A window that
// draws nothing therefore samples nothing. The loop ends with the sampler: no
// step runs into a destroyed sampler and no core call starts after it.

#include "core/core_client.h"
#include "platform/clock.h"

#include <QObject>
#include <QPointer>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

namespace bw {

// Asks the core to collect garbage: true only when the core confirmed; false
// without a connected core, on a refusal or on a time-out.
QCoro::Task<bool> forceCoreGc(CoreClient &client);

class MemorySampler final : public QObject
{
    Q_OBJECT

public:
    static constexpr qint64 kIntervalMs = 2000;

    // Registers a callback for after the next drawn frame; it may never run.
    using AfterFrame = std::function<void(std::function<void()>)>;

    // Without a client it uses the process-wide one; without a reader, the
    // resident memory of this process.
    explicit MemorySampler(AfterFrame afterFrame, CoreClient *client = nullptr,
                           std::function<qint64()> residentMemory = {}, QObject *parent = nullptr);
    ~MemorySampler() override;

    // Schedules the first step for after the next frame; later calls do nothing.
    void start();
    // In bytes; 0 before the first sample.
    qint64 memoryUsage() const { return m_memoryUsage; }
    // The card's press: the answer is not shown.
    QCoro::Task<bool> forceGc();

signals:
    void memoryUsageChanged();

private:
    void scheduleStep();
    static QCoro::Task<> sampleOnce(QPointer<MemorySampler> self);
    CoreClient &client() const;

    AfterFrame m_afterFrame;
    CoreClient *m_client = nullptr;
    std::function<qint64()> m_residentMemory;
    std::unique_ptr<Timer> m_timer;
    qint64 m_memoryUsage = 0;
    bool m_started = false;
};

} // namespace bw
