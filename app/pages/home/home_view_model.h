#pragma once

// The home page's view model for QML: the navigation state it shows (view
// mode, the current items, the selection), the taps of the rail and the bar,
// the back request, the pager's moves and the width reports of the layout.

#include "models/records/derived_states.h"
#include "pages/home/home_navigation.h"
#include "platform/state/provider_container.h"

#include <QObject>
#include <QPointer>
#include <QVariantList>

#include <map>
#include <memory>
#include <vector>

namespace bw {

class HomeViewModel final : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool mobile READ mobile NOTIFY navigationChanged)
    // One map per current item: label, icon (code point), keep.
    Q_PROPERTY(QVariantList items READ items NOTIFY itemsChanged)
    Q_PROPERTY(int itemCount READ itemCount NOTIFY itemCountChanged)
    Q_PROPERTY(int currentIndex READ currentIndex NOTIFY navigationChanged)
    Q_PROPERTY(QString currentLabel READ currentLabel NOTIFY navigationChanged)
    Q_PROPERTY(bool toolsDot READ toolsDot NOTIFY toolsDotChanged)

public:
    explicit HomeViewModel(ProviderContainer &container, QObject *parent = nullptr);
    ~HomeViewModel() override;

    bool mobile() const { return m_state.viewMode == ViewMode::mobile; }
    QVariantList items() const { return m_items; }
    int itemCount() const { return int(m_state.navigationItems.size()); }
    int currentIndex() const { return int(m_state.currentIndex); }
    QString currentLabel() const;
    bool toolsDot() const { return m_toolsDot; }

    HomeNavigation &navigation() { return m_navigation; }
    // The state the pages of the scaffold build their own view models over.
    ProviderContainer &container() const { return m_container; }

    // The rail: the tap rule with its pop to the first route.
    Q_INVOKABLE void railTap(const QString &label);
    // The bar: the page changes, nothing else.
    Q_INVOKABLE void barTap(const QString &label);
    // The Back key or the mouse's back button.
    Q_INVOKABLE void back();
    // Where the pager stands for the current label (0 when it is not shown).
    Q_INVOKABLE int indexOfCurrent() const;

    // A page's own navigator beside the rail. The object answers canGoBack(),
    // popOne() and popToFirst().
    Q_INVOKABLE void registerStack(const QString &label, QObject *stack);
    Q_INVOKABLE void unregisterStack(const QString &label, QObject *stack);

    // The width the scaffold leaves to the page area, reported after the
    // frame; ignored in the mobile view.
    Q_INVOKABLE void reportPageAreaWidth(double width);

signals:
    void navigationChanged();
    void itemsChanged();
    void itemCountChanged();
    void toolsDotChanged();
    // The pager goes to index, animated or at once.
    void moveRequested(int index, bool animate);

private:
    void onNavigation(const NavigationState &previous, const NavigationState &next);

    ProviderContainer &m_container;
    HomeNavigation m_navigation;
    NavigationState m_state;
    QVariantList m_items;
    bool m_toolsDot = false;
    std::map<QObject *, std::unique_ptr<PageStack>> m_stackAdapters;
    std::vector<Subscription> m_subscriptions;
};

// Registers the types "HomeViewModel" and "AppRootModel" (uncreatable) under
// "Brindlewave" 1.0.
void registerHomeQmlTypes();

} // namespace bw
