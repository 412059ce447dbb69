#include "pages/home/app_root_model.h"

#include "models/state/app_state_providers.h"
#include "models/state/settings_providers.h"
#include "pages/home/root_scale.h"

#include <QGuiApplication>
#include <QScreen>

namespace bw {

double desktopTextScale()
{
#ifdef Q_OS_MACOS
    constexpr double kBaseDpi = 72;
#else
    constexpr double kBaseDpi = 96;
#endif
    const QScreen *screen = QGuiApplication::primaryScreen();
    if (screen == nullptr || screen->logicalDotsPerInch() <= 0)
        return 1.0;
    return screen->logicalDotsPerInch() / kBaseDpi;
}

AppRootModel::AppRootModel(ProviderContainer &container, QObject *parent) : QObject(parent), m_container(container)
{
    m_textScale = effectiveTextScale(container);
    followScreen();
    if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        connect(app, &QGuiApplication::primaryScreenChanged, this, [this] {
            followScreen();
            platformTextScaleChanged();
        });
    m_subscriptions.push_back(container.listen(themeSettingProvider, [this](const ThemeProps &, const ThemeProps &) {
        const double scale = effectiveTextScale(m_container);
        if (scale != m_textScale) {
            m_textScale = scale;
            emit textScaleChanged();
        }
        emit themeChanged();
    }));
}

void AppRootModel::followScreen()
{
    disconnect(m_screenDpi);
    if (QScreen *screen = QGuiApplication::primaryScreen())
        m_screenDpi = connect(screen, &QScreen::logicalDotsPerInchChanged, this, [this] { platformTextScaleChanged(); });
}

void AppRootModel::platformTextScaleChanged()
{
    const double scale = effectiveTextScale(m_container);
    if (scale == m_textScale)
        return;
    m_textScale = scale;
    emit textScaleChanged();
    emit themeChanged();
}

double AppRootModel::rootBuilt(QObject *context)
{
    return buildRootTextMetrics(m_container, context);
}

void AppRootModel::reportViewSize(double width, double height)
{
    m_container.set(viewSizeProvider, ViewSize{width, height});
}

} // namespace bw
