// The durable trace of an unconfirmed custom-plan balance purchase: what a
// save answers and what it leaves behind when the disk refuses, what
// clearResolved removes, the request hash, and stored values that must never
// reach a request path.

#include "shop/custom_plan_purchase_store.h"

#include "models/records/app_log.h"
#include "platform/preferences.h"
#include "support/memory_preferences.h"
#include "support/run_task.h"

#include <gtest/gtest.h>

namespace bw {
namespace {

using test::runTask;

const QString kRecordKey = QString::fromLatin1(kPendingCustomPurchaseKey);
const QString kMarkerKey = QString::fromLatin1(kPendingCustomPurchaseMarkerKey);

PendingPurchaseRecord recordFor(qint64 userId, const QString &key, Fen amount = 9000)
{
    PendingPurchaseRecord r;
    r.site = QStringLiteral("brindlewave");
    r.userId = userId;
    r.idemKey = key;
    r.shopId = 1003;
    r.coupon = QStringLiteral("HALF");
    r.transitionToken = QStringLiteral("tt-1");
    r.expectedAmountFen = amount;
    r.requestHash = purchaseRequestHash(r.shopId, r.coupon, r.transitionToken, r.expectedAmountFen);
    r.createdAtMs = 1767000000123;
    return r;
}

QString key(char c)
{
    return QString(32, QChar::fromLatin1(c));
}

class PendingPurchaseStoreTest : public ::testing::Test
{
protected:
    test::MemoryPreferences prefs;
    std::optional<ScopedOverride<Preferences *>> usePrefs;
    QStringList logs;

    void SetUp() override
    {
        usePrefs.emplace(installedPreferences(), &prefs);
        setAppLogListSink([this](const Log &l) { logs.append(l.payload); });
    }
    void TearDown() override
    {
        setAppLogListSink({});
        usePrefs.reset();
    }
    PendingSaveResult save(const PendingPurchaseRecord &r)
    {
        return runTask(PendingPurchaseStore::savePendingPurchase(r));
    }
    void clear(const QString &k) { runTask(PendingPurchaseStore::clearResolved(k)); }
    Json markerMap() const { return Json::parse(prefs.getString(kMarkerKey).value_or("{}").toStdString()); }
    bool logged(const QString &text) const
    {
        return std::any_of(logs.begin(), logs.end(), [&](const QString &l) { return l.contains(text); });
    }
};

TEST_F(PendingPurchaseStoreTest, SaveOutcomesAndWhatEachLeavesBehind)
{
    const PendingPurchaseRecord first = recordFor(7, key('a'));
    ASSERT_EQ(save(first), PendingSaveResult::ok);
    EXPECT_EQ(prefs.getString(kRecordKey), fromStd(recordToJson(first).dump()));
    EXPECT_EQ(markerMap(), Json({{"brindlewave|7", markerToJson(markerOf(first))}}));
    // Saving the same purchase again is harmless.
    EXPECT_EQ(save(first), PendingSaveResult::ok);

    // A second purchase of the same account is refused while the first is open,
    // and so is the same key with another body.
    EXPECT_EQ(save(recordFor(7, key('b'))), PendingSaveResult::existingPending);
    EXPECT_EQ(save(recordFor(7, key('a'), 9100)), PendingSaveResult::existingPending);
    EXPECT_EQ(PendingPurchaseStore::loadPendingPurchaseRecord(7), first);

    // A corrupt map blocks every save and writes nothing.
    ASSERT_TRUE(prefs.setString(kMarkerKey, QStringLiteral("[1,2]")));
    prefs.clearWriteLog();
    EXPECT_EQ(save(recordFor(8, key('c'))), PendingSaveResult::storageCorrupt);
    EXPECT_EQ(prefs.writeCount(), 0);
    EXPECT_EQ(PendingPurchaseStore::loadOwnPurchaseMarker(7).lookup, MarkerLookup::corrupt);
}

TEST_F(PendingPurchaseStoreTest, ARefusedWriteFailsTheSaveAndRemovesTheHalfWrittenRecord)
{
    // The record is kept but the marker write is refused: no record may stay
    // behind without its marker.
    prefs.refuseWritesTo({kMarkerKey});
    EXPECT_EQ(save(recordFor(7, key('a'))), PendingSaveResult::ioError);
    EXPECT_FALSE(prefs.contains(kRecordKey));
    EXPECT_FALSE(prefs.contains(kMarkerKey));
    EXPECT_TRUE(logged(QStringLiteral("save failed (blocking E4): setPendingCustomPurchaseMarker failed: prefs flush "
                                      "returned false")));

    // Every write refused: the earlier record of another purchase stays as it was.
    prefs.refuseWritesTo({});
    ASSERT_TRUE(prefs.setString(kRecordKey, fromStd(recordToJson(recordFor(9, key('e'))).dump())));
    prefs.refuseWrites(true);
    EXPECT_EQ(save(recordFor(7, key('a'))), PendingSaveResult::ioError);
    EXPECT_EQ(PendingPurchaseStore::loadPendingPurchaseRecord(9)->idemKey, key('e'));
}

TEST_F(PendingPurchaseStoreTest, ManySlotsOnlyWarn)
{
    for (int user = 1; user <= 9; ++user)
        ASSERT_EQ(save(recordFor(user, key('a' + user % 6))), PendingSaveResult::ok);
    EXPECT_EQ(markerMap().size(), 9u);
    EXPECT_TRUE(logged(QStringLiteral("marker slots=9 exceeds warn threshold — investigate, do NOT evict")));
    EXPECT_FALSE(logged(QStringLiteral("marker slots=8")));
}

TEST_F(PendingPurchaseStoreTest, ClearResolvedRemovesOnlyWhatBelongsToTheKey)
{
    struct Case
    {
        const char *name;
        std::optional<QString> record; // stored text
        QString markers;               // stored map text
        bool recordRemoved;
        Json markersLeft; // null: the map text unchanged
    };
    const QString a = fromStd(recordToJson(recordFor(7, key('a'))).dump());
    const QString b = fromStd(recordToJson(recordFor(8, key('b'))).dump());
    const std::string ma = markerToJson(markerOf(recordFor(7, key('a')))).dump();
    const std::string mb = markerToJson(markerOf(recordFor(8, key('b')))).dump();
    const std::string both = "{\"brindlewave|7\":" + ma + ",\"other|7\":" + ma + ",\"brindlewave|8\":" + mb + "}";
    const Case cases[] = {
        {"own record and every slot of the key", a, fromStd(both), true, Json::parse("{\"brindlewave|8\":" + mb + "}")},
        {"another key's record stays", b, fromStd(both), false, Json::parse("{\"brindlewave|8\":" + mb + "}")},
        {"an unreadable record goes", QStringLiteral("{broken"), QString(), true, Json()},
        {"a corrupt map is left alone", a, QStringLiteral("\"text\""), true, Json()},
        {"slots that are no marker stay", std::nullopt, QStringLiteral("{\"x|1\":5,\"y|2\":{\"idem_key\":3}}"), false,
         Json()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        (void)prefs.remove(kRecordKey);
        (void)prefs.remove(kMarkerKey);
        if (c.record)
            ASSERT_TRUE(prefs.setString(kRecordKey, *c.record));
        if (!c.markers.isEmpty())
            ASSERT_TRUE(prefs.setString(kMarkerKey, c.markers));
        clear(key('a'));
        EXPECT_EQ(!prefs.contains(kRecordKey), c.recordRemoved || !c.record);
        if (c.markersLeft.is_null())
            EXPECT_EQ(prefs.getString(kMarkerKey).value_or(QString()), c.markers);
        else
            EXPECT_EQ(markerMap(), c.markersLeft);
    }
    // The last slot of a map removes the preference itself.
    (void)prefs.remove(kMarkerKey);
    ASSERT_EQ(save(recordFor(7, key('a'))), PendingSaveResult::ok);
    clear(key('a'));
    EXPECT_FALSE(prefs.contains(kMarkerKey));
    EXPECT_FALSE(prefs.contains(kRecordKey));

    // A refused removal is logged and leaves the record in place.
    ASSERT_EQ(save(recordFor(7, key('a'))), PendingSaveResult::ok);
    prefs.refuseWrites(true);
    clear(key('a'));
    EXPECT_TRUE(prefs.contains(kRecordKey));
    EXPECT_TRUE(logged(QStringLiteral("clearResolved failed: clearPendingCustomPurchase failed: prefs flush returned false")));
}

TEST_F(PendingPurchaseStoreTest, TheRequestHashIsTheDigestOfTheExactCompactText)
{
    EXPECT_EQ(purchaseRequestHash(1005, QStringLiteral("A\"B\\é"), QStringLiteral("tok-1"), 12345),
              QStringLiteral("2bea15351d140fa2165ede18ffe27093fa1c4fa10c90654700881e2abb49352b"));
    const QString k = newIdempotencyKey();
    EXPECT_TRUE(isIdempotencyKeyForm(k)) << k.toStdString();
    EXPECT_NE(newIdempotencyKey(), k);
}

TEST_F(PendingPurchaseStoreTest, StoredValuesOfAnotherShapeNeverCountAsAPurchase)
{
    const Json good = markerToJson(markerOf(recordFor(7, key('a'))));
    struct Case
    {
        const char *name;
        Json marker;
        MarkerLookup expected;
        // What a save of another purchase of the account answers.
        PendingSaveResult save = PendingSaveResult::storageCorrupt;
    };
    auto with = [&](const char *member, Json value) {
        Json m = good;
        m[member] = std::move(value);
        return m;
    };
    const Case cases[] = {
        {"valid", good, MarkerLookup::found, PendingSaveResult::existingPending},
        {"key with a path in it", with("idem_key", "../../shop/purchase?x=aaaaaaaaaaaaaaaaaa"), MarkerLookup::corrupt},
        {"upper-case key", with("idem_key", toStd(key('A'))), MarkerLookup::corrupt},
        {"short key", with("idem_key", "abc123"), MarkerLookup::corrupt},
        {"schema 2", with("schema", 2), MarkerLookup::corrupt},
        {"user id as text", with("user_id", "7"), MarkerLookup::corrupt},
        {"another user's marker in this slot", with("user_id", 8), MarkerLookup::corrupt,
         PendingSaveResult::existingPending},
        {"not an object", Json::array(), MarkerLookup::corrupt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(prefs.setString(kMarkerKey, fromStd(Json{{"brindlewave|7", c.marker}}.dump())));
        EXPECT_EQ(PendingPurchaseStore::loadOwnPurchaseMarker(7).lookup, c.expected);
        EXPECT_EQ(PendingPurchaseStore::loadOwnPurchaseMarker(9).lookup, MarkerLookup::absent);
        // A slot that does not read as a marker keeps purchases of the account blocked.
        EXPECT_EQ(save(recordFor(7, key('c'))), c.save);
    }

    // The record reader applies the same rules; a record of another account is
    // ignored, never deleted.
    Json record = recordToJson(recordFor(7, key('a')));
    record["idem_key"] = "0123456789abcdef0123456789abcde/";
    ASSERT_TRUE(prefs.setString(kRecordKey, fromStd(record.dump())));
    EXPECT_FALSE(PendingPurchaseStore::loadPendingPurchaseRecord(7));
    ASSERT_TRUE(prefs.setString(kRecordKey, fromStd(recordToJson(recordFor(7, key('a'))).dump())));
    EXPECT_FALSE(PendingPurchaseStore::loadPendingPurchaseRecord(8));
    EXPECT_TRUE(prefs.contains(kRecordKey));
    EXPECT_TRUE(logged(QStringLiteral("sensitive identity mismatch (stored user=7, current user=8) — ignored")));
}

} // namespace
} // namespace bw
