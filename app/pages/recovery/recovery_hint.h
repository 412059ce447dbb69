#pragma once

// The one hint the core recovery dialog shows about something on the machine
// that may keep the core from connecting, chosen from the dialog's finding
// and the security product found on the machine.

#include "models/records/enums_diagnostics.h"

#include <QString>

#include <optional>

namespace bw {

struct RecoveryHint
{
    QString message;
    // Empty: the box has no button.
    QString actionLabel;
    bool operator==(const RecoveryHint &) const = default;
};

// A leftover proxy entry offers the undo; a proxy another program wrote only
// explains. Any other finding hides every hint, the security product's too:
// the finding is the likelier cause. Without a finding, a detected product
// (its name; empty for none) gets its own hint.
std::optional<RecoveryHint> chooseRecoveryHint(std::optional<DiagnosisCause> finding, const QString &securityProduct);

} // namespace bw
