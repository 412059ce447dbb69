#pragma once

// The built-in catalogue of common applications that a rule by process name
// is checked against: what such a rule will and will not cover.

#include "models/records/enums_storage.h"

#include <QHash>
#include <QString>

#include <optional>

namespace bw {

struct ProcessRuleHint
{
    ProcessHintCategory kind = ProcessHintCategory::multiComponent;
    ProcessHintSeverity severity = ProcessHintSeverity::info;
    // An icon name of the app's icon set.
    QString icon;
    QString title;
    QString body;
    bool operator==(const ProcessRuleHint &) const = default;
};

// Lower-case process names (with or without ".exe", and some mobile package
// ids) to the hint they share. Built once, on first use.
const QHash<QString, const ProcessRuleHint *> &processAppCatalogue();
// The number of distinct hints in the catalogue.
int processAppHintCount();

// The hint for what the user typed: a pasted path counts by its last part,
// one pair of surrounding quotes is dropped, case does not matter.
std::optional<ProcessRuleHint> lookupProcessHint(const QString &text);

} // namespace bw
