#include "fixtures.h"

#include "generators/connections_reply_generator.h"
#include "generators/subscription_generator.h"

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

} // namespace bw::bench
