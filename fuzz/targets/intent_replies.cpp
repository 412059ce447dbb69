// The payment intents' replies from the service, in any order and number:
// each input is a list of replies (pending-intent, intent-status and
// next-chunk data, possibly stale by an epoch) and the upsell rule entries
// read before a purchase. Nothing throws past the advice's typed refusal,
// and after every reply the pending intent never holds the id of the known
// blocked intent.

#include "shop/purchase_advice.h"
#include "shop/purchase_intent_service.h"
#include "support/fuzz_support.h"

#include <string>

namespace {

using namespace bw;

void checkInvariant(PurchaseIntentService &s)
{
    const auto &pending = s.pendingIntent().value();
    const auto &blocked = s.blockedIntent().value();
    if (pending && blocked)
        BW_FUZZ_CHECK(pending->intentId != blocked->intentId);
    if (blocked)
        BW_FUZZ_CHECK(blocked->isBlocked);
}

qint64 idOf(const Json &step)
{
    const auto it = step.find("id");
    return it != step.end() && it->is_number_integer() ? it->get<qint64>() : 0;
}

void replay(const Json &step, PurchaseIntentService &s)
{
    if (!step.is_object())
        return;
    const auto kind = step.find("kind");
    if (kind == step.end() || !kind->is_string())
        return;
    const auto dataIt = step.find("data");
    const std::optional<Json> data = dataIt != step.end() ? std::optional<Json>(*dataIt) : std::nullopt;
    const auto codeIt = step.find("code");
    const int code = codeIt != step.end() && codeIt->is_number_integer() ? int(codeIt->get<qint64>()) : 0;
    // A stale step answers a request sent before the last sign-out.
    const auto staleIt = step.find("stale");
    const bool stale = staleIt != step.end() && staleIt->is_boolean() && staleIt->get<bool>();
    const qint64 epoch = stale ? s.authEpoch() - 1 : s.authEpoch();
    const std::string k = kind->get<std::string>();
    if (k == "probe") {
        const auto genIt = step.find("seen_generation");
        const qint64 seen = genIt != step.end() && genIt->is_number_integer() ? genIt->get<qint64>()
                                                                               : s.blockedGeneration();
        (void)s.takeProbeReply(epoch, seen, code, data);
    } else if (k == "status") {
        (void)s.takeStatusReply(epoch, code, data);
    } else if (k == "chunk") {
        bool recheck = false;
        (void)s.takeNextChunkReply(idOf(step), epoch, code, QString(), data, &recheck);
    } else if (k == "reset") {
        s.resetPurchaseIntentState();
    } else if (k == "advice" && data) {
        try {
            if (const auto trigger = upsellTriggerOf(*data))
                (void)trigger->bwMax;
            Plan p;
            p.userClass = 1;
            (void)recommendUpgradePlans(*data, {p});
        } catch (const AdviceRuleError &) {
            // The typed refusal of a rule of the wrong kind.
        }
    }
    checkInvariant(s);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    bw::fuzz::ensureApp();
    const Json input = Json::parse(std::string(reinterpret_cast<const char *>(data), size), nullptr, false);
    if (input.is_discarded())
        return 0;
    PurchaseIntentService &s = PurchaseIntentService::instance();
    s.resetPurchaseIntentState();
    if (input.is_array())
        for (const Json &step : input)
            replay(step, s);
    else
        replay(input, s);
    return 0;
}
