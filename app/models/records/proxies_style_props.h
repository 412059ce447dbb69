/*
 * Holds five display choices with their defaults as one plain value that compares field by field.
 */
#pragma once

#include "models/records/enums_settings.h"
#include "models/values/record_json.h"

namespace bw {

// The look of the proxies page.
struct ProxiesStyleProps
{
    ProxiesType type = ProxiesType::tab;
    ProxiesSortType sortType = ProxiesSortType::none;
    ProxiesLayout layout = ProxiesLayout::standard;
    ProxiesIconStyle iconStyle = ProxiesIconStyle::standard;
    ProxyCardType cardType = ProxyCardType::expand;
    bool operator==(const ProxiesStyleProps &) const = default;
};
// A field missing from this list would still count in equality, but code that walks the
// description would skip it.
BOOST_DESCRIBE_STRUCT(ProxiesStyleProps, (), (type, sortType, layout, iconStyle, cardType))

} // namespace bw
