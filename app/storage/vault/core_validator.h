#pragma once

// What storage asks of the running core: whether a configuration document is
// good, and how the core reads one back. Storage never reaches the core link
// itself; whoever owns that link installs the validator, and until one is
// installed every question goes unanswered (no connection, no reply).

#include "models/records/apply_outcomes.h"
#include "platform/expected.h"
#include "platform/json.h"
#include "platform/replaceable.h"

#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace bw {

// How long the core may take to judge one document.
inline constexpr qint64 kValidateConfigTimeoutMs = 10000;

class CoreValidator
{
public:
    // Checked right before the request is written: with a generation, only
    // while that connection is still the current one; with stillOwner, only
    // while it holds. A failed check throws (HandoffNotSentException,
    // HandoffOwnerLostException) and nothing is written. onSend runs as the
    // request goes out; onMiss is told why a call yielded nothing.
    struct SendGuard
    {
        std::optional<qint64> connectionGeneration;
        std::function<bool()> stillOwner;
        std::function<void()> onSend;
        std::function<void(CoreCallMiss)> onMiss;
    };

    virtual ~CoreValidator() = default;

    // The generation of the core connection in use now; none without one.
    virtual std::optional<qint64> connectionGeneration() const = 0;
    // The core's verdict on the document at a path, or on a sealed pack
    // named by its descriptor text: empty when valid, the core's reason
    // otherwise, none when no answer came within timeoutMs.
    virtual QCoro::Task<std::optional<QString>> validate(QString pathOrDescriptor, qint64 timeoutMs,
                                                         SendGuard guard) = 0;
    // The configuration as the core reads it back (its data, or its error
    // text); none when no answer came.
    virtual QCoro::Task<std::optional<Expected<Json, QString>>> readBack(QString pathOrDescriptor,
                                                                        SendGuard guard) = 0;
};

// The installed validator, or one that answers nothing.
CoreValidator &coreValidator();
// The owner of the core link installs its validator here (not owned); empty
// goes back to the one that answers nothing.
inline Replaceable<CoreValidator *> &installedCoreValidator() { return processWideSlot<CoreValidator *>(); }

} // namespace bw
