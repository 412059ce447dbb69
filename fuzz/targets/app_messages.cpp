// The service's message list and the stored id lists: any bytes either fail
// to parse as JSON or give a list whose messages all have an id above 0 and
// a level, and read the same a second time; an id list read from the texts
// holds each id once and reads back the same from its own decimal form.

#include "support/app_message.h"
#include "support/fuzz_support.h"

#include <QSet>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    using namespace bw;
    fuzz::ensureApp();
    const Json reply = Json::parse(data, data + size, nullptr, false);
    if (reply.is_discarded())
        return 0;
    const QList<AppMessage> messages = parseAppMessageList(reply);
    BW_FUZZ_CHECK(messages == parseAppMessageList(reply));
    BW_FUZZ_CHECK(reply.is_array() || messages.isEmpty());
    for (const AppMessage &m : messages) {
        BW_FUZZ_CHECK(m.id > 0);
        BW_FUZZ_CHECK(!m.level.isEmpty());
        (void)messageTimeText(m.createdAt);
        (void)isOpenableActionUrl(m.actionUrl);
    }
    BW_FUZZ_CHECK(sortedForCentre(messages).size() == messages.size());

    // The same bytes as a stored list of texts.
    QStringList texts;
    if (reply.is_array())
        for (const Json &e : reply)
            texts.append(e.is_string() ? QString::fromStdString(e.get<std::string>())
                                       : QString::fromStdString(e.dump()));
    const QList<qint64> ids = readStoredIdList(texts);
    BW_FUZZ_CHECK(QSet<qint64>(ids.begin(), ids.end()).size() == ids.size());
    QStringList again;
    for (qint64 id : ids)
        again.append(QString::number(id));
    BW_FUZZ_CHECK(readStoredIdList(again) == ids);
    return 0;
}
