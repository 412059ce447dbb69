#pragma once

// Zeroing for a JSON tree read from a decrypted document: its passwords and
// UUIDs are string values, which the tree frees without wiping.

#include "platform/json.h"

#include <initializer_list>
#include <vector>

namespace bw {

// Overwrites every string and binary value of the tree with zeros in place
// (keys stay), then empties it.
void zeroJson(Json &value);

} // namespace bw

namespace bw {

// Zeroes the given trees when the scope ends, however it ends.
class ZeroJsonOnExit final
{
public:
    ZeroJsonOnExit(std::initializer_list<Json *> trees) : m_trees(trees) {}
    ~ZeroJsonOnExit()
    {
        for (Json *tree : m_trees)
            zeroJson(*tree);
    }
    ZeroJsonOnExit(const ZeroJsonOnExit &) = delete;
    ZeroJsonOnExit &operator=(const ZeroJsonOnExit &) = delete;

private:
    std::vector<Json *> m_trees;
};

} // namespace bw
