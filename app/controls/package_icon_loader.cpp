#include "controls/package_icon_loader.h"

#include "models/records/app_exception.h"
#include "models/records/app_log.h"
#include "platform/with_timeout.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace bw {

namespace {

void runLater(std::function<void()> step)
{
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(step), Qt::QueuedConnection);
}

OneShot<PackageIcon> settled(PackageIcon icon)
{
    OneShot<PackageIcon> result;
    result.complete(std::move(icon));
    return result;
}

} // namespace

PackageIconSource noPackageIconSource()
{
    return [](QString) -> QCoro::Task<PackageIcon> { co_return std::nullopt; };
}

PackageIconLoader::PackageIconLoader(PackageIconSource source, PackageIconLog log) : m_state(std::make_shared<State>())
{
    m_state->source = source ? std::move(source) : noPackageIconSource();
    m_state->log = std::move(log);
}

void PackageIconLoader::writeLog(const std::shared_ptr<State> &state, const QString &line)
{
    // A log that fails must not take an icon load or a paint down with it.
    try {
        if (state->log)
            state->log(line);
        else
            appLog(line, LogLevel::info);
    } catch (...) {
    }
}

OneShot<PackageIcon> PackageIconLoader::loadPackageIcon(const QString &name)
{
    if (name.isEmpty())
        return settled(std::nullopt);
    if (const auto cached = m_state->cache.constFind(name); cached != m_state->cache.constEnd())
        return settled(*cached);
    if (const auto pending = m_state->inFlight.constFind(name); pending != m_state->inFlight.constEnd())
        return pending->result;
    Load load{++m_state->nextLoadId, {}};
    m_state->inFlight.insert(name, load);
    runLater([state = m_state, name, load] { runLoad(state, name, load); });
    return load.result;
}

QCoro::Task<> PackageIconLoader::runLoad(std::shared_ptr<State> state, QString name, Load load)
{
    const auto current = [&state, &name, id = load.id] {
        const auto it = state->inFlight.constFind(name);
        return it != state->inFlight.constEnd() && it->id == id;
    };
    if (!current()) {
        load.result.complete(std::nullopt);
        co_return;
    }
    PackageIcon icon;
    QString error;
    try {
        std::optional<PackageIcon> answered = co_await withTimeout(state->source(name), kLoadTimeoutMs);
        if (answered)
            icon = std::move(*answered);
        else
            error = QStringLiteral("timed out after %1 ms").arg(kLoadTimeoutMs);
    } catch (...) {
        error = exceptionText(std::current_exception());
    }
    const bool stillCurrent = current();
    if (stillCurrent) {
        state->cache.insert(name, icon);
        state->inFlight.remove(name);
    }
    load.result.complete(std::move(icon));
    if (stillCurrent && !error.isEmpty())
        writeLog(state, QStringLiteral("[package-icon] load failed: packageName=") + name + QStringLiteral(" error=") +
                            error);
}

PackageIcon PackageIconLoader::cachedPackageIcon(const QString &name) const
{
    return m_state->cache.value(name);
}

bool PackageIconLoader::hasCachedPackageIcon(const QString &name) const
{
    return m_state->cache.contains(name);
}

void PackageIconLoader::recordPackageIconRenderFailure(const QString &name, const QString &error)
{
    if (m_state->renderFailuresLogged.contains(name))
        return;
    m_state->renderFailuresLogged.insert(name);
    runLater([state = m_state, line = QStringLiteral("[package-icon] render failed: packageName=") + name +
                                      QStringLiteral(" error=") + error] { writeLog(state, line); });
}

PackageIconLoader &packageIconLoader()
{
    static auto *own = new PackageIconLoader;
    return installedPackageIconLoader().currentOr(*own);
}

PackageIconViewState::PackageIconViewState(std::function<void()> onChange, std::function<bool()> onScreen)
    : m_onChange(std::move(onChange)), m_onScreen(std::move(onScreen)),
      m_self(std::make_shared<PackageIconViewState *>(this))
{
}

PackageIconViewState::~PackageIconViewState()
{
    *m_self = nullptr;
}

void PackageIconViewState::setPackageName(const QString &name)
{
    m_name = name;
    const quint64 request = ++m_counter;
    PackageIconLoader &loader = packageIconLoader();
    if (name.isEmpty()) {
        m_image.reset();
        return;
    }
    if (loader.hasCachedPackageIcon(name)) {
        m_image = loader.cachedPackageIcon(name);
        return;
    }
    m_image.reset();
    awaitLoad(m_self, loader.loadPackageIcon(name), request);
}

QCoro::Task<> PackageIconViewState::awaitLoad(std::shared_ptr<PackageIconViewState *> self,
                                               OneShot<PackageIcon> load, quint64 request)
{
    PackageIcon icon;
    try {
        icon = co_await load;
    } catch (...) {
        co_return;
    }
    PackageIconViewState *view = *self;
    if (!view || view->m_counter != request || !icon || (view->m_onScreen && !view->m_onScreen()))
        co_return;
    view->m_image = std::move(icon);
    if (view->m_onChange)
        view->m_onChange();
}

} // namespace bw
