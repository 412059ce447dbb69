#include "platform/secret_json.h"

#include "platform/secret_bytes.h"

#include <vector>

namespace bw {

void zeroJson(Json &value)
{
    // Iterative: a document may nest as deep as the reader allows.
    std::vector<Json *> pending{&value};
    while (!pending.empty()) {
        Json *node = pending.back();
        pending.pop_back();
        if (node->is_string()) {
            zeroBytes(node->get_ref<std::string &>());
        } else if (node->is_binary()) {
            auto &bytes = node->get_binary();
            zeroBytes(bytes.data(), bytes.size());
        } else if (node->is_structured()) {
            for (Json &child : *node)
                pending.push_back(&child);
        }
    }
    value = Json();
}

} // namespace bw
