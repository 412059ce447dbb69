/*
 * Keeps one shared colour object in step with the app state. follow() subscribes to the generated
 * light and dark schemes, the theme mode and the stored platform brightness; a change in one of
 * them leads to refresh(), which reads the current values again and hands the chosen scheme to
 * setScheme(). updateBrightness() feeds the platform's appearance into the same path through the
 * container.
 */
#include "controls/app_colors.h"
#include "controls/popup_motion_qml.h"
#include "controls/popup_wheel_passage.h"

#include "models/state/app_state_providers.h"
#include "models/state/derived_providers.h"

#include <QGuiApplication>
#include <QJSEngine>
#include <QPalette>
#include <QQmlEngine>

namespace bw {

AppColors::AppColors(QObject *parent)
    : QObject(parent), m_scheme(generateColorScheme(seedFromSetting(kStoredThemePrimaryColor), Brightness::light,
                                                    SchemeVariant::content))
{
}

// The equality check keeps a refresh that ends in the same scheme from making QML evaluate its
// colour bindings again.
void AppColors::setScheme(const ColorScheme &scheme)
{
    if (scheme == m_scheme)
        return;
    m_scheme = scheme;
    emit schemeChanged();
}

void AppColors::follow(ProviderContainer &container)
{
    m_subscriptions.clear();
    m_container = &container;
    // The callback ignores the values it is given, since the scheme depends on several providers
    // together.
    auto again = [this](const auto &, const auto &) { refresh(); };
    m_subscriptions.push_back(container.listen(genColorSchemeProvider(ColorSchemeKey{Brightness::light}), again));
    m_subscriptions.push_back(container.listen(genColorSchemeProvider(ColorSchemeKey{Brightness::dark}), again));
    m_subscriptions.push_back(container.listen(
        themeSettingProvider.select([](const ThemeProps &t) { return t.themeMode; }), again));
    m_subscriptions.push_back(container.listen(systemBrightnessProvider, again));
    refresh();
}

void AppColors::refresh()
{
    // m_container is a plain pointer that nothing here resets, so the first subscription stands
    // for the container's life: once it is inactive, the container must not be read.
    if (!m_container || m_subscriptions.empty() || !m_subscriptions.front().isActive())
        return;
    const ThemeMode mode = m_container->read(themeSettingProvider).themeMode;
    Brightness b = mode == ThemeMode::dark ? Brightness::dark : Brightness::light;
    if (mode == ThemeMode::system)
        b = m_container->read(systemBrightnessProvider);
    setScheme(m_container->read(genColorSchemeProvider(ColorSchemeKey{b})));
}

Brightness platformBrightness()
{
    // Qt 6.4 has no colour-scheme hint; the window colour tells light from dark.
    const QColor window = QGuiApplication::palette().color(QPalette::Window);
    // Lightness runs from 0 to 1: a window colour of #202020 gives about 0.13, so dark, and white
    // gives 1, so light.
    return window.lightnessF() < 0.5 ? Brightness::dark : Brightness::light;
}

void updateBrightness(ProviderContainer &container)
{
    container.set(systemBrightnessProvider, platformBrightness());
}

AppColors &appColors()
{
    // Allocated once and not deleted, so it outlives the QML engines and static destruction.
    static AppColors *instance = new AppColors;
    return *instance;
}

void registerThemeQmlTypes()
{
    static bool registered = false;
    if (registered)
        return;
    registered = true;
    // The sheets and popups every page opens move by it; the dialogs scroll
    // under the wheel over a sheet by the passage.
    registerPopupMotionQmlType();
    registerPopupWheelPassageQmlType();
    qmlRegisterSingletonType<AppColors>("Brindlewave", 1, 0, "AppColors", [](QQmlEngine *, QJSEngine *) -> QObject * {
        QObject *colors = &appColors();
        // Without this the engine would own the object its callback returns and delete the shared
        // instance on its own shutdown.
        QJSEngine::setObjectOwnership(colors, QJSEngine::CppOwnership);
        return colors;
    });
}

} // namespace bw
