#pragma once

#include "models/records/enums_settings.h"
#include "models/values/record_json.h"

namespace bw {

// One global hot-key binding.
struct HotKeyAction
{
    HotAction action = HotAction::start;
    std::optional<qint64> key;
    QSet<KeyboardModifier> modifiers;
    bool operator==(const HotKeyAction &) const = default;
};
BOOST_DESCRIBE_STRUCT(HotKeyAction, (), (action, key, modifiers))

namespace settings_codecs {
Json writeModifiers(const HotKeyAction &record);
bool readModifiers(const Json &value, HotKeyAction &record, JsonError &err);
} // namespace settings_codecs

template <>
struct JsonRecord<HotKeyAction> : JsonRecordDefaults
{
    static constexpr std::array required{std::string_view("action")};
    // A set has no order of its own; member order keeps the stored text stable.
    static constexpr std::array fieldCodecs{
        FieldCodec<HotKeyAction>{"modifiers", &settings_codecs::readModifiers, &settings_codecs::writeModifiers}};
};

} // namespace bw
