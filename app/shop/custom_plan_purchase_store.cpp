/*
 * Keeps an unresolved purchase in two preference values: one full record, shared by every account,
 * and a JSON map with one marker slot per site and user. Saving checks the account's slot first
 * and refuses a different key or hash, then writes the record and after it the marker, inside one
 * queued preference write. Clearing runs through the same queue and finds what to remove by
 * idempotency key. The load methods read the preferences directly. Stored text passes through a
 * parse, a shape check and the checks in commonValid, and for the marker map "nothing stored" and
 * "unreadable" stay two different answers.
 */
#include "shop/custom_plan_purchase_store.h"

#include "api/api_domain_catalog.h"
#include "models/records/app_log.h"
#include "platform/crypto.h"
#include "platform/preferences.h"
#include "platform/serialized_prefs_write.h"

#include <cmath>
#include <exception>
#include <stdexcept>

namespace bw {

namespace {

void storeLog(const QString &text, LogLevel level = LogLevel::info)
{
    appLog(QStringLiteral("[PendingPurchase] ") + text, level);
}

QString prefKey(const char *k)
{
    return QString::fromLatin1(k);
}

// Thrown by the field readers for a member of the wrong type or range. recordFromJson and
// markerFromJson catch it and turn it into their error text, so it does not reach their callers.
struct ShapeError : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

// Thrown when the preferences report a failed write or removal. It lets savePendingPurchase and
// clearResolved treat several writes as one sequence with a single failure path.
struct WriteError : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

// A present member of the wrong type makes the whole value invalid.
QString textField(const Json &object, const char *name)
{
    // A missing member reads as empty, but a JSON null is present and not a string, so it throws.
    const auto it = object.find(name);
    if (it == object.end())
        return {};
    if (!it->is_string())
        throw ShapeError(std::string(name) + " is not a string");
    return fromStd(it->get<std::string>());
}

// Reads a whole number; a missing member counts as 0. Floats are accepted and cut towards zero, so
// 12.9 gives 12, and a caller that needs an exact value has to check that itself, as commonValid
// does for the schema.
qint64 integerField(const Json &object, const char *name)
{
    const auto it = object.find(name);
    if (it == object.end())
        return 0;
    if (it->is_number_integer()) {
        // The parser keeps large positive numbers as unsigned 64-bit. Without this check
        // 9223372036854775808 would turn into a negative qint64 below.
        if (it->is_number_unsigned() && it->get<std::uint64_t>() > std::uint64_t(INT64_MAX))
            throw ShapeError(std::string(name) + " is out of range");
        return it->get<qint64>();
    }
    if (it->is_number_float()) {
        const double value = it->get<double>();
        // Outside this range the conversion would be undefined.
        if (!std::isfinite(value) || value >= 9.2e18 || value <= -9.2e18)
            throw ShapeError(std::string(name) + " is out of range");
        return qint64(value);
    }
    throw ShapeError(std::string(name) + " is not a number");
}

// The checks both readers share; answers false for a value that is simply
// not one (wrong schema, no key, no user).
bool commonValid(const Json &value, qint64 &schema, qint64 &userId, QString &key)
{
    if (!value.is_object())
        throw ShapeError("not an object");
    const auto it = value.find("schema");
    if (it == value.end() || !it->is_number())
        return false;
    schema = integerField(value, "schema");
    if (schema != kPendingPurchaseSchema)
        return false;
    // integerField has cut a float by now, so 1.5 arrives above as 1 and matches the schema.
    // Comparing the raw value refuses 1.5 and still accepts 1.0.
    if (it->is_number_float() && it->get<double>() != double(kPendingPurchaseSchema))
        return false;
    key = textField(value, "idem_key");
    userId = integerField(value, "user_id");
    // User ids start at 1; a missing user_id reads as 0 and fails here.
    return !key.isEmpty() && userId > 0 && isIdempotencyKeyForm(key);
}

// Turns a false result into a WriteError. name is the operation shown in the log, key the
// preference it writes.
void writeString(const char *name, const char *key, const QString &value)
{
    if (!preferences().setString(prefKey(key), value))
        throw WriteError(std::string(name) + " failed: prefs flush returned false");
}

// A key that is not stored counts as removed, so clearing twice is no error and causes no write.
void removeKey(const char *name, const char *key)
{
    if (preferences().contains(prefKey(key)) && !preferences().remove(prefKey(key)))
        throw WriteError(std::string(name) + " failed: prefs flush returned false");
}

// An empty map is stored as no key at all, which readMarkerMapText reads back as an empty object,
// so both directions agree. The whole map is replaced, so pass the map just loaded with the change
// applied, not a single slot.
void writeMarkerMap(const Json &map)
{
    if (map.empty())
        removeKey("clearPendingCustomPurchaseMarker", kPendingCustomPurchaseMarkerKey);
    else
        writeString("setPendingCustomPurchaseMarker", kPendingCustomPurchaseMarkerKey, fromStd(map.dump()));
}

// Rethrows the stored exception to get at its text. The pointer must hold an exception, so call it
// with one caught earlier or from inside a catch block.
QString storeErrorText(std::exception_ptr error)
{
    try {
        std::rethrow_exception(std::move(error));
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

// The stored record without a check of whose it is. The queued writers compare its key themselves;
// code acting for an account goes through loadPendingPurchaseRecord.
std::optional<PendingPurchaseRecord> rawRecord()
{
    return readRecordText(preferences().getString(prefKey(kPendingCustomPurchaseKey)));
}

} // namespace

// The hash covers the dumped text, so member names, their order and the compact form are all part
// of it. Changing one of them makes hashHolds fail for records already stored.
QString purchaseRequestHash(qint64 shopId, const QString &coupon, const QString &transitionToken,
                            Fen expectedAmountFen)
{
    Json body = Json::object();
    body["shop_id"] = shopId;
    body["coupon"] = toStd(coupon);
    body["transition_token"] = toStd(transitionToken);
    body["expected_amount_fen"] = expectedAmountFen;
    // The replace handler substitutes invalid UTF-8 where the default one would throw.
    const std::string text = body.dump(-1, ' ', false, Json::error_handler_t::replace);
    return crypto::toHex(crypto::sha256(QByteArrayView(text.data(), qsizetype(text.size()))));
}

QString newIdempotencyKey()
{
    return crypto::toHex(crypto::randomBytes(16));
}

// Compares UTF-16 code units against two plain ranges, so upper-case hex and digits of other
// scripts are refused, which a general "is digit" test would let through.
bool isIdempotencyKeyForm(const QString &key)
{
    if (key.size() != 32)
        return false;
    for (const QChar c : key) {
        const char16_t u = c.unicode();
        if (!((u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'f')))
            return false;
    }
    return true;
}

// Leaves out shop, coupon, token and amount; the request hash stands for them. The values are
// given by position, so their order must follow the members of PendingPurchaseMarker.
PendingPurchaseMarker markerOf(const PendingPurchaseRecord &r)
{
    return {kPendingPurchaseSchema, r.site, r.userId, r.idemKey, r.requestHash, r.createdAtMs};
}

// Recomputes the hash from the four request fields. Site, user, key and creation time are not
// covered, so a change in those goes unnoticed here.
bool hashHolds(const PendingPurchaseRecord &r)
{
    return purchaseRequestHash(r.shopId, r.coupon, r.transitionToken, r.expectedAmountFen) == r.requestHash;
}

// The member names must stay equal to those recordFromJson reads: a renamed one would not raise an
// error there but read as empty or 0.
Json recordToJson(const PendingPurchaseRecord &r)
{
    Json j = Json::object();
    j["schema"] = r.schema;
    j["site"] = toStd(r.site);
    j["user_id"] = r.userId;
    j["idem_key"] = toStd(r.idemKey);
    j["request_hash"] = toStd(r.requestHash);
    j["shop_id"] = r.shopId;
    j["coupon"] = toStd(r.coupon);
    j["transition_token"] = toStd(r.transitionToken);
    j["expected_amount_fen"] = r.expectedAmountFen;
    j["created_at_ms"] = r.createdAtMs;
    return j;
}

Json markerToJson(const PendingPurchaseMarker &m)
{
    Json j = Json::object();
    j["schema"] = m.schema;
    j["site"] = toStd(m.site);
    j["user_id"] = m.userId;
    j["idem_key"] = toStd(m.idemKey);
    j["request_hash"] = toStd(m.requestHash);
    j["created_at_ms"] = m.createdAtMs;
    return j;
}

// Only the schema, key and user decide validity, together with the member types. A missing shop,
// amount or hash still gives a record, with 0 or empty text in its place, and the hash is not
// compared; that is what hashHolds is for.
std::optional<PendingPurchaseRecord> recordFromJson(const Json &value, QString *error)
{
    try {
        PendingPurchaseRecord r;
        if (!commonValid(value, r.schema, r.userId, r.idemKey))
            return std::nullopt;
        r.site = textField(value, "site");
        r.requestHash = textField(value, "request_hash");
        r.shopId = integerField(value, "shop_id");
        r.coupon = textField(value, "coupon");
        r.transitionToken = textField(value, "transition_token");
        r.expectedAmountFen = integerField(value, "expected_amount_fen");
        r.createdAtMs = integerField(value, "created_at_ms");
        return r;
    } catch (const ShapeError &e) {
        if (error)
            *error = QString::fromUtf8(e.what());
    }
    return std::nullopt;
}

// Follows the same rules as recordFromJson, so a slot with a malformed key is refused and its
// callers report it as corrupt.
std::optional<PendingPurchaseMarker> markerFromJson(const Json &value, QString *error)
{
    try {
        PendingPurchaseMarker m;
        if (!commonValid(value, m.schema, m.userId, m.idemKey))
            return std::nullopt;
        m.site = textField(value, "site");
        m.requestHash = textField(value, "request_hash");
        m.createdAtMs = integerField(value, "created_at_ms");
        return m;
    } catch (const ShapeError &e) {
        if (error)
            *error = QString::fromUtf8(e.what());
    }
    return std::nullopt;
}

std::optional<PendingPurchaseRecord> readRecordText(const std::optional<QString> &text)
{
    if (!text || text->isEmpty())
        return std::nullopt;
    // With exceptions switched off, bad text gives a discarded value instead of a throw.
    const Json value = Json::parse(text->toStdString(), nullptr, false);
    if (value.is_discarded()) {
        storeLog(QStringLiteral("sensitive parse failed: not JSON"), LogLevel::warning);
        return std::nullopt;
    }
    QString error;
    std::optional<PendingPurchaseRecord> record = recordFromJson(value, &error);
    // An empty error here means well-formed JSON that failed the schema, key or user check; that
    // case gives no record and no log line.
    if (!record && !error.isEmpty())
        storeLog(QStringLiteral("sensitive parse failed: ") + error, LogLevel::warning);
    return record;
}

// Checks the outer object and leaves the slots unchecked, so one damaged slot does not hide the
// others. A caller must not take the corrupt answer for an empty map: writing a new map over it
// would lose the markers of other accounts.
std::optional<Json> readMarkerMapText(const std::optional<QString> &text)
{
    if (!text || text->isEmpty())
        return Json::object();
    Json value = Json::parse(text->toStdString(), nullptr, false);
    if (value.is_discarded()) {
        storeLog(QStringLiteral("marker map CORRUPT: not JSON"), LogLevel::warning);
        return std::nullopt;
    }
    if (!value.is_object()) {
        storeLog(QStringLiteral("marker map CORRUPT: non-map payload"), LogLevel::warning);
        return std::nullopt;
    }
    return value;
}

// For site "main" and user 42 this gives "main|42". Stored maps are looked up by this text, so a
// changed format would make existing markers read as absent.
QString markerSlotKey(const QString &site, qint64 userId)
{
    return site + u'|' + QString::number(userId);
}

// Works on its own copy of the record. The checks and both writes sit in one queued task without a
// suspension point between them, so another queued save cannot slip in after the slot was found
// free.
QCoro::Task<PendingSaveResult> PendingPurchaseStore::savePendingPurchase(PendingPurchaseRecord record)
{
    co_return co_await runSerializedPrefsWrite<PendingSaveResult>(
        [record](PrefsWriteContext) -> QCoro::Task<PendingSaveResult> {
            std::optional<Json> map = loadPurchaseMarkerMap();
            if (!map)
                co_return PendingSaveResult::storageCorrupt;
            const QString slot = markerSlotKey(record.site, record.userId);
            const std::string slotStd = toStd(slot);
            if (const auto it = map->find(slotStd); it != map->end()) {
                const std::optional<PendingPurchaseMarker> existing = markerFromJson(*it);
                if (!existing) {
                    storeLog(QStringLiteral("own marker slot CORRUPT for ") + slot, LogLevel::warning);
                    co_return PendingSaveResult::storageCorrupt;
                }
                // One account may have one unresolved purchase. The same key passes on to the hash
                // check, so repeating a save with unchanged request data succeeds and writes the
                // same purchase again.
                if (existing->idemKey != record.idemKey) {
                    storeLog(QStringLiteral("save refused: unresolved marker %1 exists for %2")
                                   .arg(existing->idemKey, slot),
                               LogLevel::warning);
                    co_return PendingSaveResult::existingPending;
                }
                if (existing->requestHash != record.requestHash) {
                    storeLog(QStringLiteral("save refused: same idemKey with DIFFERENT requestHash for ") + slot +
                                   QStringLiteral(" (anomaly, refusing overwrite)"),
                               LogLevel::warning);
                    co_return PendingSaveResult::existingPending;
                }
            }
            std::exception_ptr failure;
            try {
                // The record goes first, so a failure between the two writes leaves a record
                // without a marker, which the cleanup below removes, and not a marker whose
                // request was never stored.
                writeString("setPendingCustomPurchase", kPendingCustomPurchaseKey,
                            fromStd(recordToJson(record).dump()));
                (*map)[slotStd] = markerToJson(markerOf(record));
                // Eight slots pass silently and the ninth is the first to log. The save still goes
                // through, because dropping a slot would forget an unresolved purchase.
                if (map->size() > std::size_t(kMarkerSlotWarnThreshold))
                    storeLog(QStringLiteral("marker slots=%1 exceeds warn threshold — investigate, do NOT evict")
                                   .arg(map->size()),
                               LogLevel::warning);
                writeMarkerMap(*map);
                co_return PendingSaveResult::ok;
            } catch (...) {
                failure = std::current_exception();
            }
            storeLog(QStringLiteral("save failed (blocking E4): ") + storeErrorText(failure), LogLevel::warning);
            try {
                // The record is read back because the failure may have come before or after it was
                // written. One with a different key belongs to another purchase and stays.
                const std::optional<PendingPurchaseRecord> written = rawRecord();
                if (written && written->idemKey == record.idemKey)
                    removeKey("clearPendingCustomPurchase", kPendingCustomPurchaseKey);
            } catch (...) {
                storeLog(QStringLiteral("partial-save cleanup failed: ") + storeErrorText(std::current_exception()),
                           LogLevel::warning);
            }
            co_return PendingSaveResult::ioError;
        });
}

QCoro::Task<void> PendingPurchaseStore::clearResolved(QString idemKey)
{
    co_await runSerializedPrefsWrite<void>([idemKey](PrefsWriteContext) -> QCoro::Task<void> {
        try {
            const std::optional<PendingPurchaseRecord> record = rawRecord();
            // An unreadable record is removed as well, since it can no longer be matched to a key.
            // If the removal throws, the markers below stay as they are and go on refusing other
            // keys.
            if (!record || record->idemKey == idemKey)
                removeKey("clearPendingCustomPurchase", kPendingCustomPurchaseKey);
            std::optional<Json> map = loadPurchaseMarkerMap();
            if (!map) {
                storeLog(QStringLiteral("clearResolved skipped: marker map corrupt"), LogLevel::warning);
                co_return;
            }
            const std::string key = toStd(idemKey);
            bool changed = false;
            for (auto it = map->begin(); it != map->end();) {
                bool match = false;
                if (it->is_object()) {
                    const auto k = it->find("idem_key");
                    // A missing member reads as empty text and a non-string one as a single
                    // control character, which no well-formed key equals. Damaged slots are
                    // therefore kept when a real key is cleared.
                    const std::string held = k == it->end() ? std::string()
                                             : k->is_string() ? k->get<std::string>()
                                                              : std::string("\x01");
                    match = held == key;
                }
                if (match) {
                    // erase returns the next element, so the iterator moves forward here only when
                    // nothing was erased.
                    it = map->erase(it);
                    changed = true;
                } else {
                    ++it;
                }
            }
            if (changed)
                writeMarkerMap(*map);
        } catch (...) {
            storeLog(QStringLiteral("clearResolved failed: ") + storeErrorText(std::current_exception()),
                       LogLevel::warning);
        }
        co_return;
    });
}

// There is one record for all accounts, so the stored one may belong to another user or site. It
// is then hidden from this caller but not deleted.
std::optional<PendingPurchaseRecord> PendingPurchaseStore::loadPendingPurchaseRecord(qint64 userId)
{
    std::optional<PendingPurchaseRecord> record = rawRecord();
    if (!record)
        return std::nullopt;
    if (record->site != QString::fromLatin1(kApiSite) || record->userId != userId) {
        storeLog(QStringLiteral("sensitive identity mismatch (stored user=%1, current user=%2) — ignored")
                       .arg(record->userId)
                       .arg(userId));
        return std::nullopt;
    }
    return record;
}

// Tells "no marker" apart from "a marker that cannot be read", so a caller can hold purchases back
// in the second case.
MarkerLookupResult PendingPurchaseStore::loadOwnPurchaseMarker(qint64 userId)
{
    const std::optional<Json> map = loadPurchaseMarkerMap();
    if (!map)
        return {MarkerLookup::corrupt, std::nullopt};
    const QString slot = markerSlotKey(QString::fromLatin1(kApiSite), userId);
    const auto it = map->find(toStd(slot));
    if (it == map->end())
        return {MarkerLookup::absent, std::nullopt};
    const std::optional<PendingPurchaseMarker> marker = markerFromJson(*it);
    // The slot name already contains site and user, yet the marker must repeat both. A slot whose
    // content names another account counts as corrupt, not as absent.
    if (marker && marker->site == QString::fromLatin1(kApiSite) && marker->userId == userId)
        return {MarkerLookup::found, marker};
    storeLog(QStringLiteral("own marker slot CORRUPT/mismatch for ") + slot, LogLevel::warning);
    return {MarkerLookup::corrupt, std::nullopt};
}

std::optional<Json> PendingPurchaseStore::loadPurchaseMarkerMap()
{
    return readMarkerMapText(preferences().getString(prefKey(kPendingCustomPurchaseMarkerKey)));
}

} // namespace bw
