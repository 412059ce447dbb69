#pragma once

// Icons of application packages for the connection rows: one process-wide
// loader with a cache (a "no icon" answer is kept too, so a package without
// one is not asked again), one shared load per package and a time bound, and
// the small state of the view that shows one. Images travel as their encoded
// bytes; only the view in the screens decodes them.

#include "platform/one_shot.h"
#include "platform/replaceable.h"

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace bw {

using PackageIcon = std::optional<QByteArray>;
using PackageIconSource = std::function<QCoro::Task<PackageIcon>(QString)>;
using PackageIconLog = std::function<void(const QString &)>;

// This platform has no package icons: every name answers none.
PackageIconSource noPackageIconSource();

class PackageIconLoader
{
public:
    static constexpr qint64 kLoadTimeoutMs = 10'000;

    // An empty log writes to the app log at the info level.
    explicit PackageIconLoader(PackageIconSource source = noPackageIconSource(), PackageIconLog log = {});

    // Completes at once for an empty name (none) and a cached one; a name
    // already loading shares that load.
    OneShot<PackageIcon> loadPackageIcon(const QString &name);
    PackageIcon cachedPackageIcon(const QString &name) const;
    bool hasCachedPackageIcon(const QString &name) const;
    // Logged the first time a name is reported in the life of the loader.
    void recordPackageIconRenderFailure(const QString &name, const QString &error);

private:
    struct Load
    {
        quint64 id = 0;
        OneShot<PackageIcon> result;
    };
    struct State
    {
        PackageIconSource source;
        PackageIconLog log;
        QHash<QString, PackageIcon> cache;
        QHash<QString, Load> inFlight;
        QSet<QString> renderFailuresLogged;
        quint64 nextLoadId = 0;
    };
    static QCoro::Task<> runLoad(std::shared_ptr<State> state, QString name, Load load);
    static void writeLog(const std::shared_ptr<State> &state, const QString &line);

    std::shared_ptr<State> m_state;
};

inline Replaceable<PackageIconLoader *> &installedPackageIconLoader()
{
    return processWideSlot<PackageIconLoader *>();
}
// The installed loader, else the process's own, made on first use.
PackageIconLoader &packageIconLoader();

// What a package icon view shows. Each change of the name is a new request;
// a result is taken only while the view is on screen, only for the latest
// request, and only when there is an image.
class PackageIconViewState
{
public:
    // onChange runs when the shown image changes after a load; onScreen tells
    // whether the view is still shown.
    PackageIconViewState(std::function<void()> onChange, std::function<bool()> onScreen);
    ~PackageIconViewState();
    PackageIconViewState(const PackageIconViewState &) = delete;
    PackageIconViewState &operator=(const PackageIconViewState &) = delete;

    void setPackageName(const QString &name);
    const QString &packageName() const { return m_name; }
    const PackageIcon &image() const { return m_image; }
    quint64 requestCounter() const { return m_counter; }

private:
    static QCoro::Task<> awaitLoad(std::shared_ptr<PackageIconViewState *> self, OneShot<PackageIcon> load,
                                   quint64 request);

    std::function<void()> m_onChange;
    std::function<bool()> m_onScreen;
    QString m_name;
    PackageIcon m_image;
    quint64 m_counter = 0;
    // Cleared on destruction, so a load that finishes later finds no view.
    std::shared_ptr<PackageIconViewState *> m_self;
};

} // namespace bw
