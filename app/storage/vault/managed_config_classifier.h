#pragma once

// The local content gate of a save: whether a configuration document names at
// least one remote node, so that a subscription reply without any usable node
// never replaces the stored profile.

#include "models/records/enums_storage.h"
#include "platform/json.h"

#include <QString>

namespace bw {

struct ManagedConfigClassification
{
    ManagedConfigVerdict verdict = ManagedConfigVerdict::undecidable;
    // noRemoteNodes: "blank", "top-level-not-map", "no-proxies" or
    // "provider-only"; undecidable: the parse error's type name; else empty.
    QString detail;
};

// Proxy types that are not remote nodes, in lower case.
bool isBuiltInProxyType(const QString &type);

// A line of "proxies" the content gate counts as remote: a map whose "type"
// is a text naming no built-in type (trimmed, in any case).
bool isRemoteProxyEntry(const Json &proxy);

// Parses the YAML: heavy for a large document, call it on a worker.
ManagedConfigClassification classifyManagedConfig(const QString &text);

} // namespace bw
