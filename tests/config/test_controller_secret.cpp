// The external controller's secret: made once, kept in the credential store.

#include "config/controller_secret.h"
#include "support/memory_credential_store.h"

#include <gtest/gtest.h>

namespace {

using namespace bw;

TEST(ControllerSecret, MadeOnceAndKept)
{
    test::MemoryCredentialStore store;
    QString first;
    {
        ControllerSecret s(store);
        first = s.secret();
        EXPECT_EQ(first.size(), 64);
        EXPECT_EQ(s.secret(), first);
    }
    EXPECT_EQ(store.read(ControllerSecret::kService, ControllerSecret::kAccount), first);
    ControllerSecret later(store);
    EXPECT_EQ(later.secret(), first);

    Json doc = {{"external-controller", "127.0.0.1:9090"}};
    later.applyTo(doc);
    EXPECT_EQ(doc["secret"], first.toStdString());

    test::MemoryCredentialStore other;
    EXPECT_NE(ControllerSecret(other).secret(), first);
}

TEST(ControllerSecret, GuardedEvenWhenTheStoreFails)
{
    struct Row
    {
        const char *name;
        bool available;
        bool refuse;
    };
    for (const Row row : {Row{"no secret service", false, false}, Row{"writes refused", true, true}}) {
        SCOPED_TRACE(row.name);
        test::MemoryCredentialStore store;
        store.setAvailable(row.available);
        store.refuseWrites(row.refuse);
        ControllerSecret s(store);
        const QString secret = s.secret();
        EXPECT_EQ(secret.size(), 64);
        EXPECT_EQ(s.secret(), secret);
        EXPECT_EQ(store.size(), 0);
    }
}

TEST(ControllerSecret, TooShortStoredValueIsReplaced)
{
    test::MemoryCredentialStore store;
    ASSERT_TRUE(store.save(ControllerSecret::kService, ControllerSecret::kAccount, ""));
    const QString secret = ControllerSecret(store).secret();
    EXPECT_EQ(secret.size(), 64);
    EXPECT_EQ(store.read(ControllerSecret::kService, ControllerSecret::kAccount), secret);
}

} // namespace
