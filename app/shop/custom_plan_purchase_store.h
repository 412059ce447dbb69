#pragma once

// The durable trace of a custom-plan balance purchase whose outcome is not
// known yet ("[PendingPurchase]"). The full request (the record) is written
// before it is sent, and a small per-account marker proves that it is still
// unresolved; both stay until the service has told what became of the key.
// Writes go through the app's one preference queue, one after another.
//
// The idempotency key read back from storage is later appended to request
// paths, so a stored key must have exactly the form this client makes (32
// lower-case hex digits); anything else makes the value invalid, and an
// invalid own marker slot reads as corrupt, which keeps purchases blocked.

#include "models/values/money.h"
#include "platform/json.h"

#include <QString>
#include <qcoro/qcorotask.h>

#include <optional>

namespace bw {

inline constexpr const char *kPendingCustomPurchaseKey = "client_pending_custom_purchase";
inline constexpr const char *kPendingCustomPurchaseMarkerKey = "client_pending_custom_purchase_marker";
inline constexpr int kPendingPurchaseSchema = 1;
inline constexpr int kMarkerSlotWarnThreshold = 8;

struct PendingPurchaseRecord
{
    qint64 schema = kPendingPurchaseSchema;
    QString site;
    qint64 userId = 0;
    QString idemKey;
    QString requestHash;
    qint64 shopId = 0;
    QString coupon;
    QString transitionToken;
    Fen expectedAmountFen = 0;
    qint64 createdAtMs = 0;
    bool operator==(const PendingPurchaseRecord &) const = default;
};

struct PendingPurchaseMarker
{
    qint64 schema = kPendingPurchaseSchema;
    QString site;
    qint64 userId = 0;
    QString idemKey;
    QString requestHash;
    qint64 createdAtMs = 0;
    bool operator==(const PendingPurchaseMarker &) const = default;
};

enum class PendingSaveResult { ok, existingPending, storageCorrupt, ioError };
enum class MarkerLookup { found, absent, corrupt };

struct MarkerLookupResult
{
    MarkerLookup lookup = MarkerLookup::absent;
    std::optional<PendingPurchaseMarker> marker;
};

// The SHA-256 (lower-case hex) of the compact JSON text of
// {"shop_id","coupon","transition_token","expected_amount_fen"}.
QString purchaseRequestHash(qint64 shopId, const QString &coupon, const QString &transitionToken,
                            Fen expectedAmountFen);
// 16 secure random bytes as 32 lower-case hex digits.
QString newIdempotencyKey();
// The form newIdempotencyKey makes; the only one ever put into a path.
bool isIdempotencyKeyForm(const QString &key);

PendingPurchaseMarker markerOf(const PendingPurchaseRecord &record);
bool hashHolds(const PendingPurchaseRecord &record);

// In the stored key order.
Json recordToJson(const PendingPurchaseRecord &record);
Json markerToJson(const PendingPurchaseMarker &marker);
// Nothing when the value does not validate; error then says why when the
// value was of the wrong shape (not for a missing key or user).
std::optional<PendingPurchaseRecord> recordFromJson(const Json &value, QString *error = nullptr);
std::optional<PendingPurchaseMarker> markerFromJson(const Json &value, QString *error = nullptr);

// The stored texts as the store reads them (with its log lines).
std::optional<PendingPurchaseRecord> readRecordText(const std::optional<QString> &text);
// An empty object for no text; nothing when the map is corrupt.
std::optional<Json> readMarkerMapText(const std::optional<QString> &text);
QString markerSlotKey(const QString &site, qint64 userId);

class PendingPurchaseStore final
{
public:
    static QCoro::Task<PendingSaveResult> savePendingPurchase(PendingPurchaseRecord record);
    // Forgets the record and every marker slot of this key; never fails.
    static QCoro::Task<void> clearResolved(QString idemKey);

    static std::optional<PendingPurchaseRecord> loadPendingPurchaseRecord(qint64 userId);
    static MarkerLookupResult loadOwnPurchaseMarker(qint64 userId);
    static std::optional<Json> loadPurchaseMarkerMap();
};

} // namespace bw
