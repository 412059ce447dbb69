#pragma once

// The root builder's view model for QML: the effective text scale (the
// setting's, else the desktop's font scaling, followed as it changes), one
// build of the text metrics, and the window size it reports after the frame.
// Every screen sits under the root builder, the home page among them.

#include "platform/state/provider_container.h"

#include <QObject>

#include <vector>

namespace bw {

// The desktop's font scaling: the DPI the primary screen lays fonts out at,
// after its device pixel ratio, over the platform's base DPI (72 on macOS, 96
// elsewhere). The app installs it as the platform's text scale.
double desktopTextScale();

class AppRootModel final : public QObject
{
    Q_OBJECT
    Q_PROPERTY(double textScale READ textScale NOTIFY textScaleChanged)

public:
    explicit AppRootModel(ProviderContainer &container, QObject *parent = nullptr);

    double textScale() const { return m_textScale; }

    // One build of the root: new text metrics on GlobalState; answers the scale.
    Q_INVOKABLE double rootBuilt(QObject *context);
    // The window's size, reported after the frame.
    Q_INVOKABLE void reportViewSize(double width, double height);
    // The platform's text scale may have changed (the screen's font DPI did,
    // or the window moved to another screen): the root builds again when the
    // effective scale moved.
    void platformTextScaleChanged();

signals:
    void textScaleChanged();
    // Any change of the theme settings: the root builds again, so no cached
    // measurement or colour outlives it.
    void themeChanged();

private:
    void followScreen();

    ProviderContainer &m_container;
    double m_textScale = 1.0;
    std::vector<Subscription> m_subscriptions;
    QMetaObject::Connection m_screenDpi;
};

} // namespace bw
