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
    // Depth first, each container emptied once its children are wiped, so
    // the tree is freed from the leaves up: Json's own teardown of a large
    // tree first moves every node of it onto a stack of its own, which had
    // cost more than the wiping. Iterative: a document may nest as deep as
    // the reader allows.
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
    while (!levels.empty()) {
        const std::size_t at = levels.size() - 1;
        Json &node = *levels[at].node;
        Json *deeper = nullptr;
        if (node.is_array()) {
            auto &items = node.get_ref<Json::array_t &>();
            while (!deeper && levels[at].next < items.size()) {
                Json &item = items[levels[at].next++];
                if (item.is_structured() && !item.empty())
                    deeper = &item;
                else
                    zeroScalar(item);
            }
            if (!deeper)
                items.clear();
        } else {
            Json::object_t::Container &entries = node.get_ref<Json::object_t &>();
            while (!deeper && levels[at].next < entries.size()) {
                Json &item = entries[levels[at].next++].second;
                if (item.is_structured() && !item.empty())
                    deeper = &item;
                else
                    zeroScalar(item);
            }
            if (!deeper)
                entries.clear();
        }
        if (deeper)
            levels.push_back({deeper, 0});
        else
            levels.pop_back();
    }
    value = Json();
}

} // namespace bw
