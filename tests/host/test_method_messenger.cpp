#include "host_test_support.h"
#include "in_process_messenger.h"

#include <QThread>

#include <gtest/gtest.h>

#include <memory>

using namespace bw;
using namespace bw::host;

TEST(MethodArgs, ValuesOfTheWrongTypeCountAsAbsent)
{
    const QVariantMap map{{QStringLiteral("flag"), true},
                          {QStringLiteral("text"), QStringLiteral("/Applications/Brindlewave.app")},
                          {QStringLiteral("count"), 42},
                          {QStringLiteral("big"), qint64(1) << 40},
                          {QStringLiteral("flagAsText"), QStringLiteral("true")},
                          {QStringLiteral("flagAsNumber"), 1},
                          {QStringLiteral("countAsText"), QStringLiteral("42")},
                          {QStringLiteral("countAsDouble"), 4.5},
                          {QStringLiteral("nothing"), QVariant()}};
    struct Row
    {
        const char *name;
        QVariant arguments;
        const char *key;
        std::optional<bool> flag;
        std::optional<QString> text;
        std::optional<qint64> number;
    };
    const QVariantHash hash{{QStringLiteral("flag"), false}};
    const Row rows[] = {
        {"Boolean", map, "flag", true, std::nullopt, std::nullopt},
        {"text", map, "text", std::nullopt, QStringLiteral("/Applications/Brindlewave.app"), std::nullopt},
        {"int", map, "count", std::nullopt, std::nullopt, 42},
        {"64-bit int", map, "big", std::nullopt, std::nullopt, qint64(1) << 40},
        {"Boolean written as text", map, "flagAsText", std::nullopt, QStringLiteral("true"), std::nullopt},
        {"Boolean written as a number", map, "flagAsNumber", std::nullopt, std::nullopt, 1},
        {"number written as text", map, "countAsText", std::nullopt, QStringLiteral("42"), std::nullopt},
        {"fractional number", map, "countAsDouble", std::nullopt, std::nullopt, std::nullopt},
        {"null value", map, "nothing", std::nullopt, std::nullopt, std::nullopt},
        {"missing key", map, "absent", std::nullopt, std::nullopt, std::nullopt},
        {"key in another case", map, "Flag", std::nullopt, std::nullopt, std::nullopt},
        {"hash with text keys", hash, "flag", false, std::nullopt, std::nullopt},
        {"list instead of a map", QVariantList{map}, "flag", std::nullopt, std::nullopt, std::nullopt},
        {"bare value", QVariant(true), "flag", std::nullopt, std::nullopt, std::nullopt},
        {"no arguments", QVariant(), "flag", std::nullopt, std::nullopt, std::nullopt},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const QString key = QLatin1String(row.key);
        EXPECT_EQ(method_args::boolArg(row.arguments, key), row.flag);
        EXPECT_EQ(method_args::stringArg(row.arguments, key), row.text);
        EXPECT_EQ(method_args::intArg(row.arguments, key), row.number);
    }
}

TEST(InProcessMessenger, EveryCallGetsExactlyOneReplyAfterInvokeReturns)
{
    InProcessMessenger messenger;
    messenger.setHandler(QStringLiteral("twice"), [](const QString &, const QVariant &, MethodReplySink reply) {
        reply(MethodReply::success(1));
        reply(MethodReply::success(2));
    });
    messenger.setHandler(QStringLiteral("dropped"), [](const QString &, const QVariant &, MethodReplySink) {});
    MethodReplySink kept;
    messenger.setHandler(QStringLiteral("later"), [&kept](const QString &, const QVariant &, MethodReplySink reply) {
        kept = std::move(reply);
    });

    struct Row
    {
        const char *channel;
        MethodReply::Kind kind;
        QVariant value;
    };
    const Row rows[] = {
        {"twice", MethodReply::Kind::success, 1},
        {"dropped", MethodReply::Kind::error, {}},
        {"nobody", MethodReply::Kind::notImplemented, {}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.channel);
        QList<MethodReply> replies;
        messenger.invoke(QLatin1String(row.channel), QStringLiteral("m"), {},
                         [&replies](MethodReply reply) { replies.append(reply); });
        EXPECT_TRUE(replies.isEmpty()) << "a reply must not arrive inside invoke()";
        ASSERT_TRUE(bw::test::waitUntil([&] { return !replies.isEmpty(); }));
        // A second reply, had it been let through, is queued right behind the first.
        QCoreApplication::processEvents();
        ASSERT_EQ(replies.size(), 1);
        EXPECT_EQ(replies.first().kind, row.kind);
        EXPECT_EQ(replies.first().value, row.value);
    }

    QList<MethodReply> replies;
    messenger.invoke(QStringLiteral("later"), QStringLiteral("m"), {},
                     [&replies](MethodReply reply) { replies.append(reply); });
    ASSERT_TRUE(bw::test::waitUntil([&] { return bool(kept); }));
    QCoreApplication::processEvents();
    EXPECT_TRUE(replies.isEmpty());
    kept(MethodReply::success(QStringLiteral("done")));
    kept = {};
    ASSERT_TRUE(bw::test::waitUntil([&] { return !replies.isEmpty(); }));
    QCoreApplication::processEvents();
    ASSERT_EQ(replies.size(), 1);
    EXPECT_EQ(replies.first().value, QVariant(QStringLiteral("done")));
}

TEST(InProcessMessenger, AReplyFromAWorkerArrivesOnTheUiThread)
{
    InProcessMessenger messenger;
    std::unique_ptr<QThread> worker;
    messenger.setHandler(QStringLiteral("slow"), [&worker](const QString &, const QVariant &, MethodReplySink reply) {
        worker.reset(QThread::create([reply = std::move(reply)] { reply(MethodReply::success(7)); }));
        worker->start();
    });
    QThread *repliedOn = nullptr;
    messenger.invoke(QStringLiteral("slow"), QStringLiteral("m"), {},
                     [&repliedOn](MethodReply) { repliedOn = QThread::currentThread(); });
    ASSERT_TRUE(bw::test::waitUntil([&] { return repliedOn != nullptr; }));
    EXPECT_EQ(repliedOn, QCoreApplication::instance()->thread());
    worker->wait();
}
