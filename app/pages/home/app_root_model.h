#pragma once

// The root builder's view model for QML: the effective text scale, one build
// of the text metrics, and the window size it reports after the frame. Every
// screen sits under the root builder, the home page among them.

#include "platform/state/provider_container.h"

#include <QObject>

#include <vector>

namespace bw {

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

signals:
    void textScaleChanged();
    // Any change of the theme settings: the root builds again, so no cached
    // measurement or colour outlives it.
    void themeChanged();

private:
    ProviderContainer &m_container;
    double m_textScale = 1.0;
    std::vector<Subscription> m_subscriptions;
};

} // namespace bw
