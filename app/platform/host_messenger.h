#pragma once

// The messenger to the host, installed by the entry point once the host has
// handed it over (tests install their own). None before that: callers then
// take their fallback, as for a host without a handler.

#include "platform/method_channel.h"
#include "platform/replaceable.h"

namespace bw {

inline Replaceable<MethodMessenger *> &installedHostMessenger()
{
    return processWideSlot<MethodMessenger *>();
}

} // namespace bw
