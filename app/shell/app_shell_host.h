#pragma once

// What the root view's wrappers ask of the shell: the close request of the
// shortcut layer, the resume on a pointer press, the viewport size of the
// layout reporter, the title bar's maximise and drag, and the navigator the
// global state hands out as the root context.

#include "platform/replaceable.h"

#include <QObject>
#include <QVariantMap>

namespace bw {

class ProviderContainer;
class StartGate;

// The container the root view shows; the app entry installs it.
inline Replaceable<ProviderContainer *> &installedRootContainer() { return processWideSlot<ProviderContainer *>(); }
// The start gate the root view follows; the app entry installs it.
inline Replaceable<StartGate *> &installedStartGate() { return processWideSlot<StartGate *>(); }

class AppShellHost : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool maximized READ maximized NOTIFY maximizedChanged)
    Q_PROPERTY(QObject *startGate READ startGate CONSTANT)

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
    QObject *startGate() const;

    // The sign-in pages' success, for the installed gate.
    Q_INVOKABLE void gateSignedIn();
    // The error phase's view: message, primaryLabel, hasReset, hasHelp and
    // closeMode, from the gate's state.
    Q_INVOKABLE QVariantMap gateErrorContent() const;
    // One of the error view's actions: "primary", "reset", "help",
    // "website" or "diagnosis".
    Q_INVOKABLE void gateErrorAction(const QString &action);

signals:
    void maximizedChanged();

private:
    bool m_maximized = false;
};

} // namespace bw
