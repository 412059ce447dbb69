#pragma once

// The record an install arms just before the app quits for the new build,
// and the notice it brings at the next starts: shown while the target build
// runs, until the user closes it or the record ages out. The record lives in
// the preferences store, so it survives the restart into the new version.

#include "models/state/global_state.h"
#include "platform/json.h"
#include "platform/replaceable.h"
#include "platform/value_notifier.h"

#include <QString>

#include <functional>
#include <optional>

namespace bw {

inline constexpr const char *kPostUpdateNoticeKey = "client_post_update_notice";
inline constexpr qint64 kPostUpdateNoticeTtlMs = 1209600000; // 14 days

// The record's JSON in its fixed key order.
Json postUpdateNoticeRecord(std::optional<qint64> sourceBuild, qint64 targetBuild, const QString &targetVersion,
                            qint64 armedAtMs);
// Why a stored record is not usable, or none when it is; the text is the
// log line's reason.
std::optional<QString> postUpdateNoticeDefect(const Json &record);

// Logs that a stored record is invalid and is treated as absent.
std::nullopt_t logInvalidPostUpdateMarker(const QString &reason);

class PostUpdateNoticeService final
{
public:
    PostUpdateNoticeService();

    // Where the running build and version come from; GlobalState's package
    // information unless replaced.
    void setPackageSource(std::function<std::optional<PackageInfo>()> source);
    // The build number as an integer, none when it does not parse.
    std::optional<qint64> currentBuildNumber() const;
    QString currentVersionText() const;

    // Never throws: a record that does not persist is only logged.
    void armPostUpdateNotice(qint64 targetBuild, const QString &targetVersion);
    bool savePostUpdateNotice(std::optional<qint64> sourceBuild, qint64 targetBuild, const QString &targetVersion);
    std::optional<Json> getPostUpdateNotice() const;
    bool clearPostUpdateNotice();
    void clearPostUpdateMarker(const QString &reason);
    // Runs maybeShow at most once per process.
    void showPostUpdateNotice();
    void maybeShow();
    void dismissPostUpdateNotice();

    ValueNotifier<bool> &noticeVisible() { return m_visible; }
    ValueNotifier<QString> &versionText() { return m_versionText; }
    bool shownOnce() const { return m_shownOnce; }

private:
    std::function<std::optional<PackageInfo>()> m_package;
    bool m_shownOnce = false;
    ValueNotifier<bool> m_visible{false};
    ValueNotifier<QString> m_versionText;
};

// Tests install their own, so the once-per-process rule starts fresh.
inline Replaceable<PostUpdateNoticeService *> &installedPostUpdateNoticeService()
{
    return processWideSlot<PostUpdateNoticeService *>();
}
PostUpdateNoticeService &postUpdateNoticeService();

} // namespace bw
