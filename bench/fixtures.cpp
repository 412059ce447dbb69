/*
 * Makes the shared inputs on first use and hands out references that stay valid for the rest of
 * the run. The fixed-size ones sit in function-local statics, and the getProxies lines are kept in
 * a map, one for each count asked for.
 */
#include "fixtures.h"

#include "generators/connections_reply_generator.h"
#include "generators/proxies_reply_generator.h"
#include "generators/subscription_generator.h"

#include "platform/json.h"

#include <QApplication>

#include <map>
#include <mutex>

namespace bw::bench {

const QByteArray &subscriptionFixture()
{
    static const QByteArray bytes = makeSubscription(10000, 5000);
    return bytes;
}

const QByteArray &connectionsReplyFixture()
{
    static const QByteArray bytes = makeConnectionsReply(10000);
    return bytes;
}

const QByteArray &connectionsReplyLineFixture()
{
    // The core sends the reply as a text inside its envelope.
    static const QByteArray bytes = [] {
        Json line = Json::object();
        line["method"] = "getConnections";
        // Stored as a string, so dump() escapes its quotes: {"a":1} goes out as "{\"a\":1}". The
        // line is therefore longer than the reply, and its data has to be parsed a second time.
        line["data"] = connectionsReplyFixture().toStdString();
        line["id"] = "getConnections#3f2a9c41d07b5e68";
        return QByteArray::fromStdString(line.dump());
    }();
    return bytes;
}

const QByteArray &proxiesReplyLineFixture(int proxies)
{
    static std::mutex lock;
    // Map nodes do not move, so a reference returned earlier survives later insertions. The lock
    // is held while a line is generated.
    static std::map<int, QByteArray> made;
    const std::lock_guard<std::mutex> hold(lock);
    auto it = made.find(proxies);
    if (it == made.end())
        it = made.emplace(proxies, makeProxiesReplyLine(proxies)).first;
    return it->second;
}

void ensureApplication()
{
    // Static because QApplication keeps references to argc and argv for as long as it lives.
    static int argc = 1;
    static char name[] = "bw_bench";
    static char *argv[] = {name, nullptr};
    if (QCoreApplication::instance())
        return;
    // Has to come before the constructor below, which is where Qt picks its platform plugin.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    new QApplication(argc, argv);
}

} // namespace bw::bench
