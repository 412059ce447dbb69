// The tray menu rebuilt for a 50,000-line subscription, as the tray plug-in
// builds it (a group's submenu filled when it first opens), against the eager
// fill it replaced: one action per line of every group made at once, each
// insert checked by Qt against the actions the submenu already holds. The
// menu has what a service's subscription gives the tray: the main selector and
// the automatic group over every line, and one group per region.

#include "bench_pairs.h"
#include "fixtures.h"

#include "platform/qt_tray_plugin.h"

#include <QAction>
#include <QCoreApplication>
#include <QMenu>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

using bw::TrayMenuItem;
using bw::TrayMenuItemKind;

constexpr int kRegions = 10;

QList<TrayMenuItem> trayItems(int lines)
{
    qint64 id = 1024;
    const auto made = [&id](TrayMenuItemKind kind, const QString &label) {
        TrayMenuItem item;
        item.id = id++;
        item.kind = kind;
        item.label = label;
        return item;
    };
    QList<TrayMenuItem> items;
    for (const char *top : {"Show", "Stop", "Speed statistics"})
        items.append(made(TrayMenuItemKind::checkbox, QString::fromLatin1(top)));
    items.append(made(TrayMenuItemKind::separator, {}));
    const auto group = [&](const QString &name, int from, int step) {
        TrayMenuItem sub = made(TrayMenuItemKind::submenu, name);
        for (int i = from; i < lines; i += step)
            sub.submenu.append(made(TrayMenuItemKind::checkbox, QStringLiteral("region %1 %2").arg(i % kRegions).arg(i)));
        sub.submenu.front().checked = true;
        items.append(std::move(sub));
    };
    group(QStringLiteral("main"), 0, 1);
    group(QStringLiteral("auto"), 0, 1);
    for (int region = 0; region < kRegions; ++region)
        group(QStringLiteral("region %1").arg(region), region, kRegions);
    items.append(made(TrayMenuItemKind::separator, {}));
    items.append(made(TrayMenuItemKind::normal, QStringLiteral("Exit")));
    return items;
}

const QList<TrayMenuItem> &itemsFixture(int lines)
{
    static std::map<int, QList<TrayMenuItem>> made;
    auto found = made.find(lines);
    if (found == made.end())
        found = made.emplace(lines, trayItems(lines)).first;
    return found->second;
}

// The fill as it was: every level at once.
void fillEagerly(QMenu &menu, const QList<TrayMenuItem> &items, QObject &receiver, qint64 &clicked)
{
    for (const TrayMenuItem &item : items) {
        const qint64 id = item.id;
        QAction *action = nullptr;
        switch (item.kind) {
        case TrayMenuItemKind::separator:
            menu.addSeparator();
            continue;
        case TrayMenuItemKind::submenu: {
            QMenu *inner = menu.addMenu(item.label);
            inner->setObjectName(QStringLiteral("trayMenu_%1").arg(id));
            fillEagerly(*inner, item.submenu, receiver, clicked);
            action = inner->menuAction();
            break;
        }
        case TrayMenuItemKind::checkbox:
            action = menu.addAction(item.label);
            action->setCheckable(true);
            action->setChecked(item.checked);
            break;
        case TrayMenuItemKind::normal:
            action = menu.addAction(item.label);
            break;
        }
        action->setObjectName(QStringLiteral("trayItem_%1").arg(id));
        action->setEnabled(!item.disabled);
        if (item.kind != TrayMenuItemKind::submenu)
            QObject::connect(action, &QAction::triggered, &receiver, [&clicked, id] { clicked = id; });
    }
}

void setLines(benchmark::State &state, int lines)
{
    state.counters["lines"] = double(lines);
}

void BM_TrayMenuRebuild(benchmark::State &state)
{
    bw::bench::ensureApplication();
    const int lines = int(state.range(0));
    const QList<TrayMenuItem> &items = itemsFixture(lines);
    bw::QtTrayPlugin plugin;
    for (auto _ : state) {
        plugin.setContextMenu(items);
        // The menu it replaced goes as it would between two rebuilds.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (plugin.menu() == nullptr || plugin.menu()->actions().size() != items.size()) {
            state.SkipWithError("the menu lacks its top level");
            break;
        }
    }
    setLines(state, lines);
}

void BM_TrayMenuEagerFill(benchmark::State &state)
{
    bw::bench::ensureApplication();
    const int lines = int(state.range(0));
    const QList<TrayMenuItem> &items = itemsFixture(lines);
    QObject receiver;
    qint64 clicked = 0;
    for (auto _ : state) {
        auto menu = std::make_unique<QMenu>();
        fillEagerly(*menu, items, receiver, clicked);
        if (menu->actions().size() != items.size()) {
            state.SkipWithError("the menu lacks its top level");
            break;
        }
    }
    setLines(state, lines);
}

// What a person pays when opening the largest submenu of the lazily built
// menu: every line of the main group made then.
void BM_TrayMenuOpenLargestGroup(benchmark::State &state)
{
    bw::bench::ensureApplication();
    const int lines = int(state.range(0));
    const QList<TrayMenuItem> &items = itemsFixture(lines);
    bw::QtTrayPlugin plugin;
    for (auto _ : state) {
        state.PauseTiming();
        plugin.setContextMenu(items);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QMenu *main = plugin.menu()->findChild<QMenu *>(QStringLiteral("trayMenu_%1").arg(items[4].id));
        state.ResumeTiming();
        Q_EMIT main->aboutToShow();
        if (main->actions().size() != lines) {
            state.SkipWithError("the main group did not fill");
            break;
        }
    }
    setLines(state, lines);
}

} // namespace

BENCHMARK(BM_TrayMenuRebuild)->Arg(50000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TrayMenuEagerFill)->Arg(50000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TrayMenuOpenLargestGroup)->Arg(50000)->Unit(benchmark::kMillisecond);

BW_BENCH_PAIR(trayRebuild50k, "tray menu rebuild 50k (lazy / eager)", "BM_TrayMenuRebuild/50000",
              "BM_TrayMenuEagerFill/50000", 0.01);
