#pragma once

// The home page's navigation: changing the page, the rail's tap rule, the
// pager's move to a label and the back request. The pages' own navigators
// (one stack per page beside the rail) register here by their label, so the
// page's navigator is found from the label alone.

#include "models/records/enums_pages.h"
#include "platform/state/provider_container.h"

#include <QHash>

#include <optional>

namespace bw {

// One page's own navigator; its first route is the page itself.
class PageStack
{
public:
    virtual ~PageStack() = default;
    // Whether a route above the first is open.
    virtual bool canPop() const = 0;
    virtual void pop() = 0;
    virtual void popToFirst() = 0;
};

// Where the pager goes for a label, and how.
struct PageMove
{
    int index = 0;
    bool animate = false;
    bool operator==(const PageMove &) const = default;
};

class HomeNavigation final
{
public:
    explicit HomeNavigation(ProviderContainer &container) : m_container(container) {}

    // A later registration of the same label replaces the earlier one;
    // unregistering a stack that was replaced does nothing.
    void registerStack(PageLabel label, PageStack *stack);
    void unregisterStack(PageLabel label, PageStack *stack);
    PageStack *stackOf(PageLabel label) const { return m_stacks.value(int(label), nullptr); }

    // Makes the label the current page; nothing else.
    void toPage(PageLabel label);
    // A tap on a rail entry: a second tap on the current page, beside the
    // rail, returns its navigator to the first route instead of changing page.
    void handleNavigationTap(PageLabel label);
    // Where the pager moves for the label among the current items: absent for
    // a label not shown; animated only in the mobile view with the animation
    // setting on and no jump asked for.
    std::optional<PageMove> navigateHome(PageLabel label, bool jump = false);
    // A back request: pops the current page's navigator when it can, else
    // hands the request to the window-close handling. The home route itself
    // is never popped.
    void handleBack();

private:
    ProviderContainer &m_container;
    QHash<int, PageStack *> m_stacks;
};

} // namespace bw
