#include "models/records/tracker_info.h"

#include <QRegularExpression>

namespace bw::tracker_info_codecs {

bool readStart(const Json &value, TrackerInfo &record, JsonError &err)
{
    if (!value.is_string())
        return detail::fail(err, "expected a date-time text");
    QString text = fromStd(value.get<std::string>());
    // Qt reads at most milliseconds; finer digits are dropped, not rounded.
    static const QRegularExpression fraction(QStringLiteral(R"((\.\d{3})\d+)"));
    text.replace(fraction, QStringLiteral("\\1"));
    record.start = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!record.start.isValid())
        return detail::fail(err, "not an ISO 8601 date-time");
    return true;
}

Json writeStart(const TrackerInfo &record)
{
    return toJson(record.start);
}

} // namespace bw::tracker_info_codecs
