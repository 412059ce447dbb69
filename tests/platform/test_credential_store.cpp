/*
 * Exercises credential stores through the shared read, save and remove interface: the in-memory
 * one used as a test double, the one credentialStore() hands out, and the libsecret one where it
 * is built in. A store reports a missing secret or an unavailable store on read as nullopt, and a
 * failed write or removal as false. The accessor test swaps the installed pointer for a scope, and
 * the libsecret test cuts off the session bus before it queries a store.
 */
#include "platform/credential_store.h"
#include "support/memory_credential_store.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#ifdef BW_HAVE_LIBSECRET
#include "platform/libsecret_credential_store.h"
#endif

using namespace bw;

TEST(MemoryCredentialStore, KeepsOneSecretPerServiceAndAccount)
{
    test::MemoryCredentialStore store;
    EXPECT_TRUE(store.isAvailable());
    EXPECT_EQ(store.read("https://dav.example", "ann"), std::nullopt);
    ASSERT_TRUE(store.save("https://dav.example", "ann", "s1"));
    ASSERT_TRUE(store.save("https://dav.example", "bob", "s2"));
    ASSERT_TRUE(store.save("https://other.example", "ann", "s3"));
    // Saving again under the same service and account replaces the value, so four saves leave
    // three entries.
    ASSERT_TRUE(store.save("https://dav.example", "ann", "s1b"));
    EXPECT_EQ(store.read("https://dav.example", "ann"), QStringLiteral("s1b"));
    EXPECT_EQ(store.read("https://dav.example", "bob"), QStringLiteral("s2"));
    EXPECT_EQ(store.read("https://other.example", "ann"), QStringLiteral("s3"));
    EXPECT_EQ(store.size(), 3);

    ASSERT_TRUE(store.remove("https://dav.example", "ann"));
    EXPECT_EQ(store.read("https://dav.example", "ann"), std::nullopt);
    EXPECT_EQ(store.read("https://dav.example", "bob"), QStringLiteral("s2"));
    EXPECT_TRUE(store.remove("https://dav.example", "ann")) << "already gone";
}

TEST(MemoryCredentialStore, UnavailableOrRefusingChangesNothing)
{
    test::MemoryCredentialStore store;
    ASSERT_TRUE(store.save("svc", "acct", "secret"));

    // Refusing writes is separate from being unavailable: saves and removals fail while reads go
    // on.
    store.refuseWrites(true);
    EXPECT_FALSE(store.save("svc", "acct", "other"));
    EXPECT_FALSE(store.save("svc", "new", "x"));
    EXPECT_FALSE(store.remove("svc", "acct"));
    EXPECT_EQ(store.read("svc", "acct"), QStringLiteral("secret")) << "reads still work";
    store.refuseWrites(false);

    // Unavailability hides the entries without dropping them: the read gives nullopt now and
    // "secret" again once the store is back.
    store.setAvailable(false);
    EXPECT_FALSE(store.isAvailable());
    EXPECT_EQ(store.read("svc", "acct"), std::nullopt);
    EXPECT_FALSE(store.save("svc", "acct", "other"));
    EXPECT_FALSE(store.remove("svc", "acct"));
    store.setAvailable(true);
    EXPECT_EQ(store.read("svc", "acct"), QStringLiteral("secret"));
    EXPECT_EQ(store.size(), 1);
}

TEST(CredentialStoreAccessor, InstallsAndRestores)
{
    // The address is taken before the override, so the last check can tell by identity that the
    // same store came back.
    CredentialStore *standard = &credentialStore();
    test::MemoryCredentialStore memory;
    {
        // The override lasts as long as this object, so the inner braces end it before the final
        // check; memory is declared outside them and outlives it.
        const ScopedOverride useMemory(installedCredentialStore(), &memory);
        EXPECT_EQ(&credentialStore(), &memory);
    }
    EXPECT_EQ(&credentialStore(), standard);
}

#ifdef BW_HAVE_LIBSECRET
TEST(LibsecretCredentialStore, WithoutASessionBusEverythingFailsAtOnce)
{
    // A bus address that leads nowhere, as on a machine or CI runner with no
    // desktop session; nothing may wait for a service that cannot answer.
    QTemporaryDir dir;
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + QFile::encodeName(dir.filePath("no-bus")));

    QElapsedTimer timer;
    timer.start();
    CredentialStore &standard = credentialStore();
    EXPECT_FALSE(standard.isAvailable());
    LibsecretCredentialStore store;
    EXPECT_FALSE(store.isAvailable());
    EXPECT_EQ(store.read("svc", "acct"), std::nullopt);
    EXPECT_FALSE(store.save("svc", "acct", "secret"));
    EXPECT_FALSE(store.remove("svc", "acct"));
    // One bound covers all five calls, so a single call that waited for a long bus timeout would
    // break it.
    EXPECT_LT(timer.elapsed(), 2000);
}
#endif
