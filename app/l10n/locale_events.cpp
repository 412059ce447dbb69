#include "l10n/locale_events.h"

namespace bw {

LocaleEvents &LocaleEvents::instance()
{
    static LocaleEvents events;
    return events;
}

} // namespace bw
