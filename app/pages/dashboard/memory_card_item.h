#pragma once

// The memory card's loop in the scene: it samples after frames of the window
// it is shown in, from when it enters a window until it goes.

#include "pages/dashboard/memory_sampler.h"

#include <QQuickItem>

#include <memory>

namespace bw {

class MemoryCardSampler : public QQuickItem
{
    Q_OBJECT
    Q_PROPERTY(double memoryUsage READ memoryUsage NOTIFY memoryUsageChanged)
    // formatBytes' value and unit of the memory figure.
    Q_PROPERTY(QString valueText READ valueText NOTIFY memoryUsageChanged)
    Q_PROPERTY(QString unitText READ unitText NOTIFY memoryUsageChanged)

public:
    explicit MemoryCardSampler(QQuickItem *parent = nullptr);
    ~MemoryCardSampler() override;

    double memoryUsage() const { return double(m_sampler->memoryUsage()); }
    QString valueText() const;
    QString unitText() const;
    // The card's press; the answer is not shown.
    Q_INVOKABLE void forceGc();

signals:
    void memoryUsageChanged();

protected:
    void itemChange(ItemChange change, const ItemChangeData &value) override;

private:
    std::unique_ptr<MemorySampler> m_sampler;
};

} // namespace bw
