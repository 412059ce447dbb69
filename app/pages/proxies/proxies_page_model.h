#pragma once

// The proxies page's own state and actions, for QML: the title, the loading
// flag and the search query, the two style flags, the line refresh with its
// 30 s gate, the panel shown while no groups are listed, and the page's
// visibility, which attaches the delay manager and resets the current group
// when the user leaves. Every step swallows its errors.

#include "config/subscription_fetch_result.h"
#include "models/records/enums_pages.h"
#include "models/values/enum_support.h"
#include "platform/state/provider_container.h"

#include <QObject>
#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace bw {

class ProfileStore;

// What the page asks of its neighbours. The fetch goes to the installed
// subscription service; the delay manager lives beside the pages, so the
// layer that holds both connects the delay calls (they do nothing here).
class ProxiesPageHooks
{
public:
    virtual ~ProxiesPageHooks() = default;
    // May throw; the page turns that into its network snack.
    virtual QCoro::Task<SubscriptionFetchResult> fetchSubscriptionCoalesced();
    virtual void attachDelayAutoManager() {}
    virtual void detachDelayAutoManager() {}
    // Ignored for an empty name or while detached.
    virtual void scheduleAutoDelayTest(const QString &groupName) { (void)groupName; }
    virtual void cancelAutoDelayTest() {}
};

// The panel in place of the groups.
enum class ProxiesEmptyPanel { noMatch, loading, profileMissing, coreUnreachable, configNotPushed, generic };
BOOST_DESCRIBE_ENUM(ProxiesEmptyPanel, noMatch, loading, profileMissing, coreUnreachable, configNotPushed, generic)

// A search text with no match wins over every load status; a ready status
// with nothing listed falls back to the generic panel.
ProxiesEmptyPanel proxiesEmptyPanel(const QString &query, GroupsLoadStatus status);

// The snack text after a refresh ended with this result.
QString refreshResultText(const SubscriptionFetchResult &result);

class ProxiesPageModel final : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString title READ title NOTIFY titleChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
    Q_PROPERTY(QString query READ query NOTIFY queryChanged)
    Q_PROPERTY(bool isTab READ isTab NOTIFY isTabChanged)
    Q_PROPERTY(bool hasProviders READ hasProviders NOTIFY hasProvidersChanged)
    Q_PROPERTY(bool refreshing READ refreshing NOTIFY refreshingChanged)
    Q_PROPERTY(bool visible READ visible NOTIFY visibleChanged)
    // A ProxiesEmptyPanel member name.
    Q_PROPERTY(QString emptyPanel READ emptyPanel NOTIFY emptyPanelChanged)
    // Whether the search leaves any group to show.
    Q_PROPERTY(bool hasGroups READ hasGroups NOTIFY emptyPanelChanged)

public:
    static constexpr qint64 kRefreshGateMs = 30000;
    static constexpr int kSnackMs = 2000;

    ProxiesPageModel(ProviderContainer &container, ProfileStore &store, ProxiesPageHooks &hooks,
                     QObject *parent = nullptr);
    ~ProxiesPageModel() override;

    QString title() const { return m_title; }
    bool loading() const { return m_loading; }
    QString query() const { return m_query; }
    bool isTab() const { return m_isTab; }
    bool hasProviders() const { return m_hasProviders; }
    bool refreshing() const { return m_refreshing; }
    bool visible() const { return m_visible; }
    QString emptyPanel() const;
    bool hasGroups() const { return m_hasGroups; }

    // The search field's every change.
    Q_INVOKABLE void setQuery(const QString &text);
    // The refresh action; one at a time, nothing while refreshing.
    Q_INVOKABLE void refresh();
    QCoro::Task<void> refreshLines();
    void onProxiesPageVisibility(std::optional<bool> previous, bool visible);

    // The style sheet's taps: a copy of the style with one field replaced,
    // by the field's and the value's names ("type", "list"). False for an
    // unknown name.
    Q_INVOKABLE bool setStyleField(const QString &field, const QString &value);
    Q_INVOKABLE QString styleField(const QString &field) const;

signals:
    void titleChanged();
    void loadingChanged();
    void queryChanged();
    void isTabChanged();
    void hasProvidersChanged();
    void refreshingChanged();
    void visibleChanged();
    void emptyPanelChanged();
    void styleChanged();
    // A 2 s snack bar with this text.
    void snack(const QString &text);
    // The scaffold's search is to be closed (the query is already empty).
    void searchClosed();

private:
    void retitle();
    void reEmpty();
    QCoro::Task<void> resetCurrentGroup();

    ProviderContainer &m_container;
    ProfileStore &m_store;
    ProxiesPageHooks &m_hooks;
    QString m_title;
    bool m_loading = false;
    QString m_query;
    bool m_isTab = true;
    bool m_hasProviders = false;
    bool m_refreshing = false;
    bool m_visible = false;
    bool m_hasGroups = false;
    ProxiesEmptyPanel m_emptyPanel = ProxiesEmptyPanel::generic;
    std::optional<qint64> m_lastLinesAppliedMs;
    std::vector<Subscription> m_subscriptions;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace bw
