#include "platform/secret_json.h"

#include "platform/secret_bytes.h"

#include <vector>

namespace bw {

namespace {

void zeroScalar(Json &node)
{
    if (node.is_string()) {
        zeroBytes(node.get_ref<std::string &>());
    } else if (node.is_binary()) {
        auto &bytes = node.get_binary();
        zeroBytes(bytes.data(), bytes.size());
    }
}

} // namespace

void zeroJson(Json &value)
{
    // Depth first, each value wiped and freed as soon as it is reached and a
    // container as soon as its children are, so the tree is freed from the
    // leaves up: Json's own teardown of a large tree first moves every node
    // of it onto a stack of its own, which had cost more than the wiping. A
    // node is freed while the wipe has it in the cache; emptying each
    // container only at its end went over its items' memory a second time,
    // long after the wipe, for lists of ten thousand lines or rules.
    // Iterative: a document may nest as deep as the reader allows.
    struct Level
    {
        Json *node;
        std::size_t next;
    };
    std::vector<Level> levels;
    levels.reserve(64);
    zeroScalar(value);
    if (value.is_structured())
        levels.push_back({&value, 0});
    const auto reach = [](Json &item) -> Json * {
        if (item.is_structured() && !item.empty())
            return &item;
        zeroScalar(item);
        item = Json();
        return nullptr;
    };
    while (!levels.empty()) {
        Level &level = levels.back();
        Json &node = *level.node;
        Json *deeper = nullptr;
        if (node.is_array()) {
            auto &items = node.get_ref<Json::array_t &>();
            while (!deeper && level.next < items.size())
                deeper = reach(items[level.next++]);
            if (!deeper)
                items.clear();
        } else {
            Json::object_t::Container &entries = node.get_ref<Json::object_t &>();
            while (!deeper && level.next < entries.size())
                deeper = reach(entries[level.next++].second);
            if (!deeper)
                entries.clear();
        }
        if (deeper) {
            levels.push_back({deeper, 0});
        } else {
            levels.pop_back();
            // An emptied container goes at once too, the top one below.
            if (!levels.empty())
                node = Json();
        }
    }
    value = Json();
}

} // namespace bw
