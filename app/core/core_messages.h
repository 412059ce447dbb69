#pragma once

// The messages exchanged with the proxy core: a request, its reply, and the
// events the core pushes. The line protocol is built on these records.

#include "core/result.h"
#include "models/records/enums_core_link.h"
#include "models/values/record_json.h"

namespace bw {

// One request to the core. `data` is whatever the action takes (often a JSON
// text); null when the caller passes none.
struct Action
{
    ActionMethod method = ActionMethod::message;
    Json data;
    QString id;
};
BOOST_DESCRIBE_STRUCT(Action, (), (method, data, id))
BW_DEEP_EQUALITY(Action)

template <>
struct JsonRecord<Action> : JsonRecordDefaults
{
    static constexpr std::array required{std::string_view("method")};
};

// One reply of the core. An id that is present and empty marks a pushed event.
struct ActionResult
{
    ActionMethod method = ActionMethod::message;
    Json data;
    std::optional<QString> id;
    ResultType code = ResultType::success;
};
BOOST_DESCRIBE_STRUCT(ActionResult, (), (method, data, id, code))
BW_DEEP_EQUALITY(ActionResult)

template <>
struct JsonRecord<ActionResult> : JsonRecordDefaults
{
    static constexpr std::array required{std::string_view("method")};
};

// An event the core pushes.
struct CoreEvent
{
    CoreEventType type = CoreEventType::log;
    Json data;
};
BOOST_DESCRIBE_STRUCT(CoreEvent, (), (type, data))
BW_DEEP_EQUALITY(CoreEvent)

template <>
struct JsonRecord<CoreEvent> : JsonRecordDefaults
{
    static constexpr std::array required{std::string_view("type")};
};

// The data of a request or reply as it may be printed: the content key of a
// hand-off or vault descriptor ("key" at any depth, also inside a JSON text)
// shows as ***. Requests and replies end up in log lines and diagnostics.
Json redactedForText(const Json &data);

template <>
struct TextForm<Action>
{
    static void append(QString &out, const Action &a);
};

template <>
struct TextForm<ActionResult>
{
    static void append(QString &out, const ActionResult &r);
};

} // namespace bw
