#pragma once

// What the root view's wrappers ask of the shell: the close request of the
// shortcut layer, the resume on a pointer press, the viewport size of the
// layout reporter, the title bar's maximise and drag, and the navigator the
// global state hands out as the root context.

#include "platform/replaceable.h"

#include <QObject>

namespace bw {

class ProviderContainer;

// The container the root view shows; the app entry installs it.
inline Replaceable<ProviderContainer *> &installedRootContainer() { return processWideSlot<ProviderContainer *>(); }

class AppShellHost : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool maximized READ maximized NOTIFY maximizedChanged)

public:
    // The band above the page that holds the custom title bar.
    static constexpr double kTitleBandHeight = 28;

    explicit AppShellHost(QObject *parent = nullptr);

    Q_INVOKABLE void handleWindowClose();
    Q_INVOKABLE void pointerPressed();
    Q_INVOKABLE void reportViewport(double width, double height);
    Q_INVOKABLE void toggleWindowMaximize();
    Q_INVOKABLE void startWindowDragging();
    Q_INVOKABLE void setNavigator(QObject *navigator);
    // The band's height: 28 above macOS 10 and outside the narrow layout, else 0.
    Q_INVOKABLE double titleBandHeight(double viewportWidth) const;

    bool maximized() const { return m_maximized; }

signals:
    void maximizedChanged();

private:
    bool m_maximized = false;
};

} // namespace bw
