#include "road_steps.h"

#include <QHostAddress>
#include <QQuickItem>

namespace bw::e2e {

using namespace std::chrono_literals;

QCoro::Task<bool> signInAsDemo(Road &r, QStringList &failures)
{
    const auto shown = [&r](const char *name) { return r.settled(QString::fromLatin1(name)); };
    if (!co_await Road::until([&] { return shown("loginPage") && shown("emailFieldInput"); }, 60s)) {
        failures.append(QStringLiteral("the login page never showed; shown: ") + r.visibleNames().join(u' '));
        co_return false;
    }
    r.snapshot(QStringLiteral("login"));
    if (!r.type(QStringLiteral("emailFieldInput"), QStringLiteral("demo@brindlewave.test")) ||
        !r.type(QStringLiteral("passwordFieldInput"), QStringLiteral("demo-pass-2026")) ||
        !r.click(QStringLiteral("loginSubmit"))) {
        failures.append(QStringLiteral("the sign-in could not be entered"));
        co_return false;
    }
    if (!co_await Road::until([&] { return shown("homePage") && shown("connectButton"); }, 90s)) {
        failures.append(QStringLiteral("home never showed after the sign-in; shown: ") + r.visibleNames().join(u' '));
        co_return false;
    }
    // The demo account's seeded forced notice pops up once over home, soon
    // after the first reply that names the messages revision; this user reads
    // it and closes it, so the later clicks land on the page beneath. A
    // first-use TUN prompt already on screen holds it off until it is put off.
    const auto gone = [&r](const char *name) {
        return [&r, name] {
            QQuickItem *item = r.item(QString::fromLatin1(name));
            return item == nullptr || !item->isVisible();
        };
    };
    // The first home shows the onboarding tour before both: the popup and the
    // prompt wait for it, and this user skips it.
    bool tunPutOff = false;
    bool noticeClosed = false;
    bool tourSkipped = false;
    for (int round = 0; round < 3 && !noticeClosed; ++round) {
        co_await Road::until([&] {
            return shown("appMessagePopupAck") || (!tunPutOff && shown("tunPromptSkip")) ||
                   (!tourSkipped && r.onboardingTourShown());
        }, 30s);
        if (!tourSkipped && r.onboardingTourShown()) {
            co_await r.nextFrame(5s);
            r.snapshot(QStringLiteral("onboarding-tour"));
            if (!co_await r.skipOnboardingTour()) {
                failures.append(QStringLiteral("the onboarding tour could not be skipped"));
                co_return false;
            }
            tourSkipped = true;
        } else if (shown("appMessagePopupAck")) {
            // The picture once the dialog has faded in.
            co_await Road::until([&r] {
                QQuickItem *popup = r.item(QStringLiteral("appMessagePopup"));
                return popup != nullptr && popup->opacity() >= 1.0;
            }, 5s);
            co_await r.nextFrame(5s);
            r.snapshot(QStringLiteral("message-popup"));
            if (!r.click(QStringLiteral("appMessagePopupAck")) || !co_await Road::until(gone("appMessagePopup"), 10s)) {
                failures.append(QStringLiteral("the forced notice could not be closed"));
                co_return false;
            }
            // The dialog's barrier fades out after it: a click before then
            // lands on the barrier, not on the page.
            if (!co_await Road::until([&r] { return !r.overlayHeld(); }, 10s)) {
                failures.append(QStringLiteral("the forced notice's barrier never went"));
                co_return false;
            }
            noticeClosed = true;
        } else if (!tunPutOff && shown("tunPromptSkip")) {
            if (!r.click(QStringLiteral("tunPromptSkip")) || !co_await Road::until(gone("tunPromptSkip"), 10s)) {
                failures.append(QStringLiteral("the first-use TUN prompt could not be put off"));
                co_return false;
            }
            tunPutOff = true;
        }
    }
    if (!noticeClosed) {
        failures.append(QStringLiteral("the seeded forced notice never popped up; shown: ") +
                        r.visibleNames().join(u' '));
        co_return false;
    }
    // A machine whose core was never authorised offers the one-time TUN
    // authorisation once, over the page; this user puts it off.
    if (!tunPutOff && co_await Road::until([&] { return shown("tunPromptSkip"); }, 15s)) {
        if (!r.click(QStringLiteral("tunPromptSkip")) || !co_await Road::until([&] {
                QQuickItem *skip = r.item(QStringLiteral("tunPromptSkip"));
                return skip == nullptr || !skip->isVisible();
            }, 10s)) {
            failures.append(QStringLiteral("the first-use TUN prompt could not be put off"));
            co_return false;
        }
    }
    co_return true;
}

QCoro::Task<bool> connectProxy(Road &r, QStringList &failures, bool *authorised)
{
    const auto connected = [&r] { return allOurs(r, machineProxies(r)); };
    const auto asksForRights = [&r] { return r.settled(QStringLiteral("systemProxyFailureAuthorise")); };
    // The first press can land while the account's profile is still being applied.
    for (int attempt = 0; attempt < 3 && !connected(); ++attempt) {
        co_await Road::until([&r] { return r.settled(QStringLiteral("connectButton")); }, 20s);
        if (asksForRights()) {
            // The write needs administrator rights: the card under the
            // button asks for them, and the user gives them.
            const bool given = r.click(QStringLiteral("systemProxyFailureAuthorise"));
            if (authorised)
                *authorised = given;
        }
        else if (!r.click(QStringLiteral("connectButton")))
            failures.append(QStringLiteral("the connect button could not be pressed"));
        co_await Road::until([&] { return connected() || asksForRights(); }, 30s);
    }
    if (!connected()) {
        failures.append(QStringLiteral("the system proxy never pointed at the core: ") +
                        machineProxies(r).join(u' '));
        co_return false;
    }
    co_return true;
}

QCoro::Task<bool> openDeveloperEntry(Road &r, QString entry, QString landmark)
{
    const auto settled = [&r](const QString &name) { return r.settled(name); };
    if (!r.click(QStringLiteral("railItem_tools")) ||
        !co_await Road::until([&] { return settled(QStringLiteral("toolsRow_account")); }, 20s))
        co_return false;
    if (!r.click(QStringLiteral("toolsRow_account")) ||
        !co_await Road::until([&] { return settled(QStringLiteral("accountVersionRow")); }, 20s))
        co_return false;
    const bool developerMode = co_await Road::until([&] {
        if (!settled(entry))
            r.click(QStringLiteral("accountVersionRow"));
        return settled(entry);
    }, 10s);
    if (!developerMode || !r.click(entry))
        co_return false;
    co_return co_await Road::until([&] { return settled(landmark); }, 20s);
}

QCoro::Task<bool> leavePage(Road &r, QString page)
{
    const auto ownBackButton = [&r, &page]() -> QQuickItem * {
        for (QQuickItem *button : r.items(QStringLiteral("backButton")))
            for (QQuickItem *up = button->parentItem(); up; up = up->parentItem())
                if (up->objectName() == page)
                    return button->isVisible() ? button : nullptr;
        return nullptr;
    };
    if (!co_await Road::until([&] { return r.settled(page); }, 20s))
        co_return false;
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (!r.clickItem(ownBackButton()))
            co_return false;
        if (co_await Road::until([&] { return !r.settled(page); }, 10s))
            co_return true;
    }
    co_return false;
}

QCoro::Task<bool> openGroupTab(Road &r, QString group)
{
    const QString tab = QStringLiteral("groupTab_") + group;
    if (!r.click(QStringLiteral("railItem_proxies")) || !co_await Road::until([&] { return r.settled(tab); }, 30s))
        co_return false;
    const auto placed = [&r, &group] {
        QQuickItem *pages = r.item(QStringLiteral("groupTabPages"));
        QQuickItem *page = r.item(QStringLiteral("groupTabPage_") + group);
        return pages && page && page->isVisible() && qFuzzyIsNull(page->mapToItem(pages, QPointF(0, 0)).x());
    };
    // A frame drawn is what is waited for; a layout still to be placed after
    // it (the page's cards) does not matter here.
    for (int attempt = 0; attempt < 5; ++attempt) {
        (void)co_await r.nextFrame(5s);
        if (!placed() && !r.click(tab))
            co_return false;
        if (!co_await Road::until(placed, 10s))
            continue;
        (void)co_await r.nextFrame(5s);
        if (placed())
            co_return true;
    }
    co_return false;
}

QCoro::Task<std::unique_ptr<QTcpSocket>> openTunnel(const Road &road, quint16 port)
{
    auto socket = std::make_unique<QTcpSocket>();
    QTcpSocket *s = socket.get();
    s->connectToHost(QHostAddress::LocalHost, road.mixedPort());
    if (!co_await Road::until([s] { return s->state() == QAbstractSocket::ConnectedState; }, 5s))
        co_return std::unique_ptr<QTcpSocket>();
    const QByteArray target = "127.0.0.1:" + QByteArray::number(port);
    s->write("CONNECT " + target + " HTTP/1.1\r\nHost: " + target + "\r\n\r\n");
    QByteArray reply;
    if (!co_await Road::until([&] {
            reply += s->readAll();
            return reply.contains("\r\n\r\n") || s->state() != QAbstractSocket::ConnectedState;
        }, 5s))
        co_return std::unique_ptr<QTcpSocket>();
    if (!reply.startsWith("HTTP/1.1 200") && !reply.startsWith("HTTP/1.0 200"))
        co_return std::unique_ptr<QTcpSocket>();
    co_return std::move(socket);
}

} // namespace bw::e2e
