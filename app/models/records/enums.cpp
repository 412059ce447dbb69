#include "models/records/enums.h"

namespace bw {

RuleAction ruleActionOfLine(const QString &line)
{
    const QByteArray first = line.section(QLatin1Char(','), 0, 0).toUtf8();
    const std::string_view field(first.constData(), std::size_t(first.size()));
    for (RuleAction a : enumMembers<RuleAction>())
        if (ruleKeyword(a) == field)
            return a;
    return RuleAction::DOMAIN;
}

} // namespace bw
