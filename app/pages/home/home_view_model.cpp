#include "pages/home/home_view_model.h"

#include "models/records/enums.h"
#include "models/state/app_state_providers.h"
#include "models/state/derived_providers.h"
#include "models/state/settings_providers.h"
#include "models/state/update_badge.h"
#include "pages/home/app_root_model.h"

#include <QQmlEngine>
#include <QVariantMap>

#include <stdexcept>

namespace bw {
namespace {

QString nameOf(PageLabel label)
{
    const auto name = memberName(label);
    return QString::fromLatin1(name.data(), qsizetype(name.size()));
}

std::optional<PageLabel> labelOf(const QString &text)
{
    return fromWireName<PageLabel>(text);
}

// A page's StackView, asked through the functions its QML gives.
class QmlPageStack final : public PageStack
{
public:
    explicit QmlPageStack(QObject *stack) : m_stack(stack) {}

    // A navigator already gone has nothing to pop.
    bool canPop() const override
    {
        QVariant answer;
        return call("canGoBack", answer) && answer.toBool();
    }
    void pop() override
    {
        QVariant ignored;
        call("popOne", ignored);
    }
    void popToFirst() override
    {
        QVariant ignored;
        if (!call("popToFirst", ignored))
            throw std::runtime_error("the page's navigator did not answer popToFirst");
    }

private:
    bool call(const char *method, QVariant &answer) const
    {
        return !m_stack.isNull() && QMetaObject::invokeMethod(m_stack.data(), method, Q_RETURN_ARG(QVariant, answer));
    }

    QPointer<QObject> m_stack;
};

QVariantList itemMaps(const QList<NavigationItem> &items)
{
    QVariantList out;
    for (const NavigationItem &item : items) {
        QVariantMap m;
        m.insert(QStringLiteral("label"), nameOf(item.label));
        m.insert(QStringLiteral("icon"), item.icon);
        m.insert(QStringLiteral("keep"), item.keep);
        out.append(m);
    }
    return out;
}

} // namespace

HomeViewModel::HomeViewModel(ProviderContainer &container, QObject *parent)
    : QObject(parent), m_container(container), m_navigation(container)
{
    m_state = container.read(navigationStateProvider);
    m_items = itemMaps(m_state.navigationItems);
    m_subscriptions.push_back(container.listen(
        navigationStateProvider,
        [this](const NavigationState &previous, const NavigationState &next) { onNavigation(previous, next); }));
    UpdateBadgeNotifier &badge = updateBadgeNotifier();
    m_toolsDot = showsUpdateDot(badge.value());
    connect(&badge, &UpdateBadgeNotifier::changed, this, [this, &badge] {
        const bool dot = showsUpdateDot(badge.value());
        if (dot != m_toolsDot) {
            m_toolsDot = dot;
            emit toolsDotChanged();
        }
    });
}

HomeViewModel::~HomeViewModel() = default;


QString HomeViewModel::currentLabel() const
{
    return nameOf(m_state.pageLabel);
}

void HomeViewModel::onNavigation(const NavigationState &previous, const NavigationState &next)
{
    m_state = next;
    const bool countChanged = previous.navigationItems.size() != next.navigationItems.size();
    // A new list makes the rail and the bar draw their entries anew, so it is
    // handed out only when the entries differ.
    const bool itemsDiffer = previous.navigationItems != next.navigationItems;
    if (itemsDiffer)
        m_items = itemMaps(next.navigationItems);
    emit navigationChanged();
    if (itemsDiffer)
        emit itemsChanged();
    if (countChanged)
        emit itemCountChanged();
    if (previous.pageLabel != next.pageLabel) {
        if (const auto move = m_navigation.navigateHome(next.pageLabel))
            emit moveRequested(move->index, move->animate);
    }
}

void HomeViewModel::railTap(const QString &label)
{
    if (const auto l = labelOf(label))
        m_navigation.handleNavigationTap(*l);
}

void HomeViewModel::barTap(const QString &label)
{
    if (const auto l = labelOf(label))
        m_navigation.toPage(*l);
}

void HomeViewModel::back()
{
    m_navigation.handleBack();
}

int HomeViewModel::indexOfCurrent() const
{
    for (qsizetype i = 0; i < m_state.navigationItems.size(); ++i)
        if (m_state.navigationItems.at(i).label == m_state.pageLabel)
            return int(i);
    return 0;
}

void HomeViewModel::registerStack(const QString &label, QObject *stack)
{
    const auto l = labelOf(label);
    if (!l || stack == nullptr)
        return;
    auto adapter = std::make_unique<QmlPageStack>(stack);
    m_navigation.registerStack(*l, adapter.get());
    m_stackAdapters[stack] = std::move(adapter);
}

void HomeViewModel::unregisterStack(const QString &label, QObject *stack)
{
    const auto it = m_stackAdapters.find(stack);
    if (it == m_stackAdapters.end())
        return;
    if (const auto l = labelOf(label))
        m_navigation.unregisterStack(*l, it->second.get());
    m_stackAdapters.erase(it);
}

void HomeViewModel::reportPageAreaWidth(double width)
{
    if (m_container.read(isMobileViewProvider))
        return;
    m_container.set(sideWidthProvider, m_container.read(viewWidthProvider) - width);
}

void registerHomeQmlTypes()
{
    static const bool registered = [] {
        qmlRegisterUncreatableType<HomeViewModel>("Brindlewave", 1, 0, "HomeViewModel",
                                                  QStringLiteral("made by the application"));
        qmlRegisterUncreatableType<AppRootModel>("Brindlewave", 1, 0, "AppRootModel",
                                                 QStringLiteral("made by the application"));
        return true;
    }();
    (void)registered;
}

} // namespace bw
