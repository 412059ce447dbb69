#pragma once

// A root overlay for tests: contexts are plain QObjects the test marks as
// mounted (with a window size or none); entries record their recipe and how
// often they were rebuilt.

#include "support/chat/root_overlay.h"

#include <QHash>
#include <QList>
#include <QPointer>

#include <memory>

namespace bw::test {

class FakeRootOverlay final : public RootOverlay
{
public:
    struct Record
    {
        OverlayBuilder builder;
        OverlayEntryRecipe recipe;
        int rebuilds = 0;
        bool removed = false;
        QPointer<const QObject> context;
    };

    class Entry final : public OverlayEntry
    {
    public:
        explicit Entry(std::shared_ptr<Record> record) : m_record(std::move(record)) {}
        ~Entry() override { remove(); }
        void rebuild() override
        {
            if (m_record->removed)
                return;
            ++m_record->rebuilds;
            m_record->recipe = m_record->builder();
        }
        void remove() override { m_record->removed = true; }
        QObject *item() const override { return nullptr; }

    private:
        std::shared_ptr<Record> m_record;
    };

    // A context without a window size reads as "none known".
    void mount(const QObject *context, std::optional<QSize> size = std::nullopt) { m_mounted[context] = size; }
    void unmount(const QObject *context) { m_mounted.remove(context); }
    // Contexts that are mounted but have no overlay (insert throws).
    void withoutOverlay(const QObject *context) { m_noOverlay.append(context); }

    bool isMounted(const QObject *context) const override { return context && m_mounted.contains(context); }
    std::optional<QSize> windowSize(const QObject *context) const override { return m_mounted.value(context); }
    std::unique_ptr<OverlayEntry> insert(const QObject *context, OverlayBuilder builder) override
    {
        if (!isMounted(context) || m_noOverlay.contains(context))
            throw NoRootOverlay("no overlay in this fake context");
        auto record = std::make_shared<Record>();
        record->recipe = builder();
        record->builder = std::move(builder);
        record->context = context;
        records.append(record);
        return std::make_unique<Entry>(record);
    }

    // Entries of a type not yet removed.
    QList<std::shared_ptr<Record>> live(const QString &typeName) const
    {
        QList<std::shared_ptr<Record>> out;
        for (const auto &record : records)
            if (!record->removed && record->recipe.typeName == typeName)
                out.append(record);
        return out;
    }

    QList<std::shared_ptr<Record>> records;

private:
    QHash<const QObject *, std::optional<QSize>> m_mounted;
    QList<const QObject *> m_noOverlay;
};

} // namespace bw::test
