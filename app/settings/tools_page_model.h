#pragma once

// The tools page as its QML reaches it: the rows, the message badge and the
// update row, which follow their notifiers, and the row actions that are not
// a page of their own. The app settings switches the tools page and the
// application menu show.

#include "models/records/app_setting_props.h"
#include "models/state/update_badge.h"
#include "platform/state/provider_container.h"

#include <QObject>
#include <QPointer>
#include <QVariantList>

namespace bw {

class UnreadMessageCounter;

class ToolsPageModel final : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QVariantList serviceRows READ serviceRows NOTIFY changed)
    Q_PROPERTY(QVariantList settingsEntries READ settingsEntries NOTIFY changed)
    Q_PROPERTY(QString messageBadge READ messageBadge NOTIFY changed)
    Q_PROPERTY(QString updateSubtitle READ updateSubtitle NOTIFY changed)
    Q_PROPERTY(bool updateDot READ updateDot NOTIFY changed)
    Q_PROPERTY(bool updateTappable READ updateTappable NOTIFY changed)
    // The pages the navigation leaves to this page: {label, icon, title,
    // subtitle, divider}.
    Q_PROPERTY(QVariantList moreItems READ moreItems NOTIFY changed)

public:
    explicit ToolsPageModel(ProviderContainer &container, QObject *parent = nullptr);

    QVariantList serviceRows() const;
    QVariantList settingsEntries() const;
    QString messageBadge() const;
    QString updateSubtitle() const;
    bool updateDot() const;
    bool updateTappable() const;
    QVariantList moreItems() const;

    // The user centre of the web site, in the browser or copied.
    Q_INVOKABLE void openWebsite();
    // Nothing while a check runs.
    Q_INVOKABLE void checkForUpdates();
    Q_INVOKABLE void openSupportChat();
    // Asks, uploads and shows the log number; nothing is shown once this
    // model (the page's) is gone.
    Q_INVOKABLE void uploadDiagnostics();

signals:
    void changed();

private:
    ProviderContainer &m_container;
    UpdateBadgeState m_update;
    QPointer<UnreadMessageCounter> m_unread;
    Subscription m_settings;
    Subscription m_more;
};

// The switches of the app settings by field name ("autoLaunch", "autoRun",
// "minimizeOnExit", ...): a write changes that field alone.
class AppSettingSwitches final : public QObject
{
    Q_OBJECT

public:
    explicit AppSettingSwitches(ProviderContainer &container, QObject *parent = nullptr);

    // False for a name that is no switch of the settings.
    Q_INVOKABLE bool value(const QString &name) const;
    Q_INVOKABLE void setValue(const QString &name, bool on);
    Q_INVOKABLE bool has(const QString &name) const;

signals:
    void changed();

private:
    ProviderContainer &m_container;
    Subscription m_watch;
};

} // namespace bw
