// Reading the core's initialisation status, publishing its capabilities for
// one connection, and the geo files it is given.

#include "core/core_init.h"
#include "models/records/app_log.h"
#include "storage/vault/handoff_store.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using namespace bw;

// Follows the core's init reply from raw JSON to published capabilities. Parsing turns a reply
// into a status, which the tests place in the handshake between its begin and its completion.
// Begin drops what an earlier connection published, and completion publishes only if the attempt
// is still current and the connection token has not changed. The fixture's callbacks read its
// fields at the time of the call, so a test can change them between the two steps. The geo file
// test stands apart and works on a temporary directory.
TEST(CoreInitStatusTest, EveryReplyShapeReads)
{
    struct Case
    {
        std::optional<Json> reply;
        bool init;
        std::optional<CoreCapabilityVersions> caps;
    };
    // Only a JSON true counts, alone or under "init"; the text "true" does not. The caps are read
    // independently of init and must be an object. Within them a value that is no array gives an
    // empty set, and elements that are no integers are left out: [1, 2.5, 3] gives {1, 3}.
    const QList<Case> cases = {
        {Json(true), true, std::nullopt},
        {Json(false), false, std::nullopt},
        {std::nullopt, false, std::nullopt},
        {Json("true"), false, std::nullopt},
        {Json::array({true}), false, std::nullopt},
        {Json{{"init", "yes"}}, false, std::nullopt},
        {Json{{"init", true}, {"caps", 1}}, true, std::nullopt},
        {Json::parse(R"({"init": true, "caps": {"handoff": [2, "x"], "vault": 1}})"), true,
         CoreCapabilityVersions{{2}, {}}},
        {Json::parse(R"({"init": false, "caps": {"vault": [1, 2.5, 3]}})"), false, CoreCapabilityVersions{{}, {1, 3}}},
    };
    for (const Case &c : cases) {
        const CoreInitStatus s = parseCoreInitStatus(c.reply);
        EXPECT_EQ(s.init, c.init) << (c.reply ? c.reply->dump() : "none");
        // Stops the test on a mismatch, since the checks below dereference both optionals.
        ASSERT_EQ(s.caps.has_value(), c.caps.has_value()) << (c.reply ? c.reply->dump() : "none");
        if (c.caps) {
            EXPECT_EQ(s.caps->handoff, c.caps->handoff);
            EXPECT_EQ(s.caps->vault, c.caps->vault);
        }
    }
}

class CapsHandshakeTest : public ::testing::Test
{
protected:
    void SetUp() override { setAppLogListSink([this](const Log &l) { logs.append(l.payload); }); }
    // The sink holds a pointer to this fixture, so it has to go before the fixture does.
    void TearDown() override { setAppLogListSink({}); }

    CapsHandshake begin()
    {
        // The token is asked for at begin and again at completion; a difference between the two
        // answers is what prevents publishing.
        return beginCapsHandshake([this] { return current; }, [this] { return token; },
                                  [this](const QString &reason) { invalidateCaps(store, reason); },
                                  [this](const PublishedCoreCaps &caps) { publishCaps(store, caps); });
    }
    bool logged(const QString &part) const
    {
        for (const QString &l : logs)
            if (l.contains(part))
                return true;
        return false;
    }

public:
    // Public because the case table's lambdas reach these fields through a reference to the
    // fixture, and a derived test class may not use protected members that way.
    HandoffStore store;
    bool current = true;
    std::optional<CoreConnectionToken> token = CoreConnectionToken{7};
    QStringList logs;
};

TEST_F(CapsHandshakeTest, PublishesForTheConnectionItWasReadOn)
{
    store.setCoreCapabilities(CoreCapabilities{3, {1}, {1}});
    CapsHandshake h = begin();
    EXPECT_FALSE(store.coreCapabilities()) << "an earlier connection's caps must not survive";
    h.status = parseCoreInitStatus(Json::parse(R"({"init": true, "caps": {"handoff": [2, "x"], "vault": 1}})"));
    completeCapsHandshake(h);
    ASSERT_TRUE(store.coreCapabilities());
    // The generation comes from the token, not from the reply, which carries none.
    EXPECT_EQ(store.coreCapabilities()->connectionGeneration, 7);
    EXPECT_EQ(store.coreCapabilities()->handoffVersions, QSet<int>{2});
    EXPECT_TRUE(store.coreCapabilities()->vaultVersions.isEmpty());
    // Published caps alone do not open the ready slot: handoff version 2 with no vault version is
    // still refused.
    EXPECT_FALSE(store.canUseReadySlot(7));
    EXPECT_TRUE(logged("[caps] published caps(handoff: {2}, vault: {})"));
}

TEST_F(CapsHandshakeTest, PublishesNothingWhenItCannotVouchForTheConnection)
{
    const Json withCaps = Json::parse(R"({"init": true, "caps": {"handoff": [1], "vault": [1]}})");
    struct Case
    {
        Json reply;
        std::function<void(CapsHandshakeTest &)> between;
        const char *line;
    };
    // Each change happens after begin. In the third case a token was there at begin and is gone at
    // completion, which the log line spells out as before=true now=false.
    const QList<Case> cases = {
        {Json(true), [](CapsHandshakeTest &) {}, "caps absent (legacy core path)"},
        {withCaps, [](CapsHandshakeTest &t) { t.token = CoreConnectionToken{8}; },
         "connection generation changed during probe"},
        {withCaps, [](CapsHandshakeTest &t) { t.token.reset(); }, "connection token null (before=true now=false)"},
        {withCaps, [](CapsHandshakeTest &t) { t.current = false; }, "publish skipped: attempt superseded"},
    };
    for (const Case &c : cases) {
        // The cases change these fields, so each one starts again from a current attempt on
        // generation 7.
        current = true;
        token = CoreConnectionToken{7};
        logs.clear();
        CapsHandshake h = begin();
        h.status = parseCoreInitStatus(c.reply);
        c.between(*this);
        completeCapsHandshake(h);
        EXPECT_FALSE(store.coreCapabilities()) << c.line;
        EXPECT_TRUE(logged(QString::fromUtf8(c.line))) << c.line;
    }
}

TEST_F(CapsHandshakeTest, StaleAttemptLeavesANewerAttemptsCapsAlone)
{
    store.setCoreCapabilities(CoreCapabilities{7, {1}, {1}});
    // Set before begin, so that neither step may touch the store. Clearing would leave no caps,
    // and publishing would leave {9} in place of {1}.
    current = false;
    CapsHandshake h = begin();
    h.status = parseCoreInitStatus(Json::parse(R"({"init": true, "caps": {"handoff": [9]}})"));
    completeCapsHandshake(h);
    ASSERT_TRUE(store.coreCapabilities());
    EXPECT_EQ(store.coreCapabilities()->handoffVersions, QSet<int>{1});
}

TEST(InitGeoTest, CopiesOnlyTheMissingFiles)
{
    QTemporaryDir dir;
    const QString home = dir.filePath(QStringLiteral("home/deeper"));
    ASSERT_TRUE(QDir().mkpath(home));
    QFile existing(QDir(home).filePath(QStringLiteral("GEOIP.dat")));
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    // Marks the file as the user's own; its content would differ if it were copied over.
    existing.write("mine");
    // Writes the buffered bytes out before initGeo looks at the directory.
    existing.close();

    initGeo(home);

    QFile kept(QDir(home).filePath(QStringLiteral("GEOIP.dat")));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("mine"));
    // The ":/" path reads from the Qt resources, the source the copy is compared with.
    QFile asset(QStringLiteral(":/assets/data/ASN.mmdb"));
    ASSERT_TRUE(asset.open(QIODevice::ReadOnly));
    QFile copied(QDir(home).filePath(QStringLiteral("ASN.mmdb")));
    ASSERT_TRUE(copied.open(QIODevice::ReadOnly));
    EXPECT_EQ(copied.readAll(), asset.readAll());
    for (const QString &name : geoDataFileNames())
        EXPECT_TRUE(QFile::exists(QDir(home).filePath(name))) << name.toStdString();
}

} // namespace
