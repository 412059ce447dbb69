// The stored place of the support ball and the onboarding tour's seen flag,
// which another version or a hand-edited preferences file may have left in
// any state. The input is the preferences document: whatever it holds, the
// ball's place is either absent or two fractions within 0..1 that store and
// read back as the same text, and the tour's version reads as a number
// without throwing (0 when it is not one).

#include "platform/json_preferences.h"
#include "platform/preferences.h"
#include "support/ball/support_ball.h"
#include "support/fuzz_support.h"
#include "support/tour/onboarding_tour.h"

namespace {

using namespace bw;

class DocumentPreferences final : public JsonPreferences
{
public:
    explicit DocumentPreferences(Json document) { setDocument(std::move(document)); }

protected:
    bool persist(const QString &, const Json &) override { return true; }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    fuzz::ensureApp();
    const QByteArray bytes = fuzz::bytesOf(data, size);
    // The raw text as the ball's stored value, and the bytes as a document.
    const std::optional<QPointF> direct = parseSupportBallPosition(QString::fromUtf8(bytes));
    if (direct) {
        BW_FUZZ_CHECK(direct->x() >= 0 && direct->x() <= 1 && direct->y() >= 0 && direct->y() <= 1);
        const QString text = formatSupportBallPosition(*direct);
        const std::optional<QPointF> again = parseSupportBallPosition(text);
        BW_FUZZ_CHECK(again.has_value());
        BW_FUZZ_CHECK(formatSupportBallPosition(*again) == text);
    }
    Json document = bytes.isEmpty() ? Json() : Json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false);
    if (!document.is_object())
        document = Json::object();
    DocumentPreferences prefs(std::move(document));
    const ScopedOverride<Preferences *> use(installedPreferences(), &prefs);
    if (const std::optional<QPointF> stored = loadSupportBallPosition())
        BW_FUZZ_CHECK(stored->x() >= 0 && stored->x() <= 1 && stored->y() >= 0 && stored->y() <= 1);
    const int version = readOnboardingVersion();
    if (!prefs.getInt(QString::fromLatin1(kOnboardingVersionKey)))
        BW_FUZZ_CHECK(version == 0);
    return 0;
}
