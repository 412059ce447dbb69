#pragma once

// The wrapper every user-triggered step of the app controller runs in: it
// raises a page's loading indicator, catches the step's failure, logs it and
// tells the user once, as a notice or in the message dialog, with a retry
// when the mapped notice offers one.

#include "models/records/apply_outcomes.h"
#include "models/records/enums_pages.h"

#include <QString>
#include <qcoro/qcorotask.h>

#include <exception>
#include <functional>
#include <optional>

namespace bw {

class LoadingIndicators;

struct SafeRunOptions
{
    std::function<void()> before;
    std::optional<QString> title;
    bool asNotice = true;
    std::function<void()> finally;
    bool rethrow = false;
    // The notice a failure shows; none leaves it to the plain rules.
    std::function<std::optional<ApplyFailureNotice>(const std::exception_ptr &)> errorMapper;
    // What "重试" runs, for a mapped notice that offers it.
    std::function<void()> retry;
};

// True when the step finished. A failure never escapes unless rethrow is set
// (finally has run by then). Error texts are shown as plain text: they may
// come from the core or the network.
QCoro::Task<bool> safeRun(std::function<QCoro::Task<void>()> step, SafeRunOptions options = {});

// safeRun with the loading indicator of tag raised before the step and
// cleared (not before a second has passed) after it.
QCoro::Task<bool> runControllerAction(LoadingIndicators &loading, std::function<QCoro::Task<void>()> step,
                                      std::optional<LoadingTag> tag, SafeRunOptions options = {});

// The text of a failure as the message dialog and the notices show it: the
// fixed text of the profile I/O budget failures, else the error's own text
// with any markup made literal.
QString shownErrorText(const std::exception_ptr &error);

} // namespace bw
