// The requests page's view model over the request history: one throttled
// refresh per 300 ms window that shows the list of the moment the timer
// fires, no rebuild for an equal list, the history already kept at opening,
// the emptied history, and following the newest entries.

#include "models/state/app_state_providers.h"
#include "pages/requests/requests_view_model.h"
#include "support/fake_clock.h"

#include <gtest/gtest.h>

namespace {

using namespace bw;

TrackerInfo request(int n)
{
    TrackerInfo t;
    t.id = QString::number(n);
    t.metadata.network = QStringLiteral("tcp");
    t.metadata.host = QStringLiteral("host%1.test").arg(n);
    return t;
}

class RequestsViewModelTest : public ::testing::Test
{
protected:
    void push(int n) { c.set(requestsProvider, c.read(requestsProvider).appended(request(n))); }
    qsizetype shown() const { return page->state().trackerInfos.size(); }

    test::ScopedFakeClock clock;
    ProviderContainer c;
    std::unique_ptr<RequestsViewModel> page;
};

TEST_F(RequestsViewModelTest, TwentyRequestsWithinAWindowGiveOneRefreshOfAllTwenty)
{
    page = std::make_unique<RequestsViewModel>(c);
    for (int i = 0; i < 20; ++i) {
        push(i);
        clock->advance(5);
    }
    EXPECT_EQ(shown(), 0) << "nothing before the window ends";
    clock->advance(RequestsViewModel::kThrottleMs - 100 - 1);
    EXPECT_EQ(shown(), 0);
    clock->advance(1);
    EXPECT_EQ(shown(), 20) << "300 ms after the first, with the list of that moment";
    EXPECT_EQ(page->refreshes(), 1);
    EXPECT_EQ(page->rows().rowCount(), 20);

    // The same records again, in a new wrapper: nothing is rebuilt.
    c.set(requestsProvider, c.read(requestsProvider).rewrapped());
    clock->advance(1000);
    EXPECT_EQ(page->refreshes(), 1);

    push(20);
    clock->advance(1000);
    EXPECT_EQ(page->refreshes(), 2);
    EXPECT_EQ(page->rows().lastChange(), RecordRowsModel::LastChange::keyed) << "the shown rows stay, one is added";
}

TEST_F(RequestsViewModelTest, OpensOnTheKeptHistoryAndShowsItEmptied)
{
    push(1);
    push(2);
    page = std::make_unique<RequestsViewModel>(c);
    EXPECT_EQ(shown(), 2) << "the history already kept, at once";
    EXPECT_FALSE(page->empty());

    // A profile change empties the history.
    c.set(requestsProvider, BoundedList<TrackerInfo>(500));
    clock->advance(RequestsViewModel::kThrottleMs);
    EXPECT_TRUE(page->empty());
}

TEST_F(RequestsViewModelTest, ARefreshAfterThePageWentDoesNothing)
{
    page = std::make_unique<RequestsViewModel>(c);
    push(1);
    page.reset();
    clock->advance(1000);
    page = std::make_unique<RequestsViewModel>(c);
    push(2);
    clock->advance(RequestsViewModel::kThrottleMs);
    EXPECT_EQ(shown(), 2) << "the gone page's window does not swallow the new page's refresh";
}

TEST_F(RequestsViewModelTest, SearchAndKeywordsFilterWhatIsShown)
{
    push(1);
    push(2);
    page = std::make_unique<RequestsViewModel>(c);
    page->setQuery(QStringLiteral("HOST2"));
    EXPECT_EQ(page->rows().rowCount(), 1);
    EXPECT_EQ(page->state().trackerInfos.size(), 2) << "the state keeps every record";
    page->setQuery(QString());
    page->setAutoScrollToEnd(false);
    EXPECT_FALSE(page->autoScrollToEnd());
    EXPECT_EQ(page->rows().rowCount(), 2);
}

} // namespace
