#pragma once

// What the small shell views read and do: the title bar's window
// operations, the version chip's text and copy, and the LAN quota state the
// dashboard's over-limit banner slot follows.

#include "platform/replaceable.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

namespace bw {

// The title bar over the installed window controller; with none installed
// (no window yet) it reads as not maximised and does nothing.
class WindowTitleBarModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool maximized READ maximized NOTIFY maximizedChanged)
    Q_PROPERTY(bool alwaysOnTop READ alwaysOnTop NOTIFY alwaysOnTopChanged)

public:
    explicit WindowTitleBarModel(QObject *parent = nullptr);

    bool maximized() const { return m_maximized; }
    // Read from the window when the bar is made.
    bool alwaysOnTop() const { return m_alwaysOnTop; }
    // The native window drag; call while the press lasts.
    Q_INVOKABLE void startDrag();
    // Un-maximises a maximised window, else maximises it (both ways), then
    // reads the state back from the window.
    Q_INVOKABLE void toggleMaximized();

signals:
    void maximizedChanged();
    void alwaysOnTopChanged();

private:
    void refresh();

    bool m_maximized = false;
    bool m_alwaysOnTop = false;
};

// "v" + version, then " (b" + build + ")" when there is a build; both
// trimmed. The empty text (the chip stays hidden) for an empty version.
QString versionChipText(const QString &version, const QString &build);

// The package information as the chip reads it when it opens.
class VersionChipModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString version READ version CONSTANT)
    Q_PROPERTY(QString buildNumber READ buildNumber CONSTANT)

public:
    explicit VersionChipModel(QObject *parent = nullptr);

    QString version() const { return m_version; }
    QString buildNumber() const { return m_buildNumber; }
    Q_INVOKABLE QString textFor(const QString &version, const QString &build) const
    {
        return versionChipText(version, build);
    }
    // Puts the text on the clipboard with the notice "已复制版本号 " + text.
    Q_INVOKABLE void copy(const QString &text) const;

private:
    QString m_version;
    QString m_buildNumber;
};

// The LAN quota state as far as the shell's views need it: the addresses of
// the LAN devices being cut off. The quota's enforcer installs its own and
// raises changed() on every new state; until then no device is blocked.
class LanQuotaView : public QObject
{
    Q_OBJECT

public:
    LanQuotaView() = default;
    ~LanQuotaView() override = default;
    virtual QStringList blockedDevices() const { return {}; }

signals:
    void changed();
};
inline Replaceable<LanQuotaView *> &installedLanQuotaView() { return processWideSlot<LanQuotaView *>(); }
LanQuotaView &lanQuotaView();

// The banner slot's reading of lanQuotaView(), taken when the slot opens.
class LanOverLimitSlotModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QStringList blockedDevices READ blockedDevices NOTIFY changed)
    Q_PROPERTY(bool overLimit READ overLimit NOTIFY changed)

public:
    explicit LanOverLimitSlotModel(QObject *parent = nullptr);

    QStringList blockedDevices() const { return m_blocked; }
    bool overLimit() const { return !m_blocked.isEmpty(); }

signals:
    void changed();

private:
    void read();

    QPointer<LanQuotaView> m_view;
    QStringList m_blocked;
};

} // namespace bw
