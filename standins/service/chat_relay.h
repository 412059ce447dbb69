#pragma once

// The live chat's side of the stand-in: its embed page, its loader script and
// the long poll through which support replies reach a page. A reply posted
// on the control API goes to every page that polls; the switches make the
// chat slow, never ready, or broken in the two ways a page can see.

#include "api_exchange.h"

#include "platform/clock.h"

#include <QList>
#include <QPointer>
#include <QTcpSocket>

#include <memory>
#include <vector>

namespace bw::service {

inline constexpr qint64 kChatPollHoldMs = 20000;

struct ChatSwitches
{
    qint64 readyDelayMs = 300;
    bool neverReady = false;
    bool loaderMissing = false;
    bool pageFails = false;
};

class ChatRelay final
{
public:
    ChatRelay() = default;
    ChatRelay(const ChatRelay &) = delete;
    ChatRelay &operator=(const ChatRelay &) = delete;

    // True when the path is the chat's; the answer is then written now or,
    // for a poll with nothing new, when a reply arrives or the hold ends.
    static bool owns(const QString &path);
    void handle(const ApiRequest &request, QPointer<QTcpSocket> socket);

    // The control API's side.
    Json state() const;
    void applySwitches(const Json &patch);
    void reset();
    // Queues a support reply and answers the waiting polls; gives its id.
    qint64 addReply(const QString &text);

private:
    struct Waiting
    {
        ApiRequest request;
        QPointer<QTcpSocket> socket;
        qint64 after = 0;
        bool answered = false;
        std::unique_ptr<Timer> hold;
    };

    ApiReply embedPage(const ApiRequest &request);
    ApiReply loaderScript();
    ApiReply messagesAfter(qint64 after) const;
    void answerWaiting();

    ChatSwitches m_switches;
    struct Message
    {
        qint64 id = 0;
        QString text;
        QString from; // "operator" or "visitor"
    };
    QList<Message> m_messages;
    qint64 m_nextId = 1;
    int m_pageLoads = 0;
    int m_loaderLoads = 0;
    std::vector<std::unique_ptr<Waiting>> m_waiting;
};

} // namespace bw::service
