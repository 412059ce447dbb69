#pragma once

// The two group views of the proxies page for QML: the shown (searched)
// groups, the tab controller kept in step with them and with the current
// group, the one-list items with their header offsets, the folds stored in
// the profile, and the locate targets. Names from subscriptions pass through
// as plain values.

#include "pages/proxies/proxies_list.h"
#include "pages/proxies/proxies_list_window.h"
#include "pages/proxies/proxy_group_members.h"
#include "pages/proxies/proxy_tabs.h"
#include "platform/state/provider_container.h"

#include <QHash>
#include <QObject>
#include <QStringList>
#include <QVariantList>

#include <vector>

namespace bw {

class ProfileStore;

class ProxyGroupsModel final : public QObject
{
    Q_OBJECT
    // Each { name, type, testUrl, icon }; a group's members come from
    // membersOf.
    Q_PROPERTY(QVariantList groups READ groups NOTIFY groupsChanged)
    Q_PROPERTY(QStringList names READ names NOTIFY groupsChanged)
    Q_PROPERTY(QString currentGroupName READ currentGroupName NOTIFY currentGroupChanged)
    Q_PROPERTY(bool hasController READ hasController NOTIFY controllerRebuilt)
    Q_PROPERTY(int tabIndex READ tabIndex NOTIFY tabIndexChanged)
    Q_PROPERTY(int columns READ columns NOTIFY styleChanged)
    Q_PROPERTY(QString cardType READ cardType NOTIFY styleChanged)
    Q_PROPERTY(QString iconStyle READ iconStyle NOTIFY styleChanged)
    Q_PROPERTY(double cardHeight READ cardHeight NOTIFY styleChanged)
    Q_PROPERTY(double headerHeight READ headerHeight NOTIFY styleChanged)
    // The one-list view's headers and rows near its viewport; the view
    // tells it the span it wants.
    Q_PROPERTY(bw::ProxiesListWindowModel *listWindow READ listWindow CONSTANT)
    // Moves whenever the list or what its headers show changes.
    Q_PROPERTY(int listRevision READ listRevision NOTIFY listChanged)
    Q_PROPERTY(QVariantList headerOffsets READ headerOffsets NOTIFY listChanged)
    Q_PROPERTY(double listHeight READ listHeight NOTIFY listChanged)
    Q_PROPERTY(QStringList unfolded READ unfolded NOTIFY listChanged)

public:
    ProxyGroupsModel(ProviderContainer &container, ProfileStore &store, QObject *parent = nullptr);
    ~ProxyGroupsModel() override;

    QVariantList groups() const;
    QStringList names() const { return m_tabs.names(); }
    QString currentGroupName() const { return m_current; }
    bool hasController() const { return m_tabs.hasController(); }
    int tabIndex() const { return m_tabs.index(); }
    int columns() const { return int(m_columns); }
    QString cardType() const;
    QString iconStyle() const;
    double cardHeight() const;
    double headerHeight() const;
    ProxiesListWindowModel *listWindow() { return &m_window; }
    int listRevision() const { return m_listRevision; }
    QVariantList headerOffsets() const;
    double listHeight() const { return m_layout.totalHeight; }
    QStringList unfolded() const;

    // The theme's measured one-line heights, from the screens.
    Q_INVOKABLE void setLineHeights(double titleMedium, double bodyMedium, double bodySmall, double labelSmall);

    // Tabs. After the frame in which the controller's index moved (a swipe,
    // a tap): the group at that index of the strip becomes current.
    Q_INVOKABLE void tabMoved(int index);
    // The chooser: moves the tab and makes the group current; nothing is
    // written when it is current already.
    Q_INVOKABLE void chooseGroup(const QString &name);
    Q_INVOKABLE QString scrollKeyOf(const QString &group) const;
    Q_INVOKABLE double savedOffset(const QString &key) const;
    Q_INVOKABLE void saveOffset(const QString &key, double offset);
    // The locate target of a tab page; -1 for a grid that does not scroll.
    Q_INVOKABLE double tabLocateTarget(const QString &group, double maxScrollExtent) const;
    Q_INVOKABLE QVariantList proxiesOf(const QString &group) const;
    // The named group's members as a model of their own: the same object for
    // as long as this model lives, reset only when that group's members
    // change (empty while no shown group has the name). Owned here.
    Q_INVOKABLE bw::ProxyGroupMembersModel *membersOf(const QString &group);
    Q_INVOKABLE QString testUrlOf(const QString &group) const;
    Q_INVOKABLE bool isUnfolded(const QString &group) const;
    Q_INVOKABLE QString typeLineOf(const QString &group) const;

    // List. { index, pushUp } of the floating header at scroll offset x.
    Q_INVOKABLE QVariantMap floatingHeader(double x) const;
    // The jump target that keeps the named header in view; -1 for none.
    Q_INVOKABLE double keepHeaderInView(const QString &group, double p, double v, double maxScrollExtent) const;
    Q_INVOKABLE void toggleGroupExpanded(const QString &group);
    Q_INVOKABLE double listLocateTarget(const QString &group, double maxScrollExtent) const;

signals:
    void groupsChanged();
    void currentGroupChanged();
    void controllerRebuilt();
    void tabIndexChanged();
    // The existing controller moves to index (300 ms).
    void animateTab(int index);
    // After the current frame, the group at index becomes current.
    void makeCurrentLater(int index);
    void styleChanged();
    void listChanged();

private:
    void regroup();
    void relist();
    void syncTabs();
    const Group *shownGroup(const QString &name) const;

    ProviderContainer &m_container;
    ProfileStore &m_store;
    LineHeights m_lines{20, 16, 16};
    double m_titleMedium = 24;
    QList<Group> m_shown;
    // The lists QML reads are made when it first reads them after a change:
    // the model lives as long as the app, and a large subscription's groups
    // make one entry per line of every group, which no one reads while the
    // proxies page is not open.
    mutable QVariantList m_groups;
    mutable bool m_groupsStale = false;
    QHash<QString, ProxyGroupMembersModel *> m_members;
    QString m_current;
    qint64 m_columns = 2;
    TabControllerSync m_tabs;
    ProxiesListLayout m_layout;
    // Parented, so QML never takes it for its own.
    ProxiesListWindowModel m_window{this};
    int m_listRevision = 0;
    std::vector<Subscription> m_subscriptions;
};

} // namespace bw
