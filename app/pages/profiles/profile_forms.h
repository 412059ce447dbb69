#pragma once

// The checks of the profile forms: the URL dialog of the add page and the
// fields of the edit page. Each answers the error text to show, or none.

#include "models/values/url_text.h"

#include <QString>

#include <optional>

namespace bw {


// The add page's URL dialog: "cannot be empty", "must be a url".
std::optional<QString> urlDialogError(const QString &text);

std::optional<QString> profileNameError(const QString &text);
std::optional<QString> profileUrlError(const QString &text);

// Minutes between automatic updates: a whole number from 1 to a year.
inline constexpr qint64 kMaxAutoUpdateMinutes = 525600;
std::optional<qint64> parseIntervalMinutes(const QString &text);
std::optional<QString> intervalError(const QString &text);

} // namespace bw
