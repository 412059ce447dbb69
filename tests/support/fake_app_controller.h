/*
 * Each request is turned into a string and appended to one list, so a test can compare what was
 * asked, and in which order, with a plain QStringList. The constructor makes the object the
 * current AppControllerActions and the destructor sets null instead of the earlier one, so
 * lifetimes of two instances should not overlap.
 */
#pragma once

#include "models/records/enums.h"
#include "shell/app_controller_actions.h"

#include <QStringList>

namespace bw::test {

// Stands in for the app controller: records each request by name, changes
// nothing. Installed for its lifetime.
class FakeAppController final : public AppControllerActions
{
public:
    FakeAppController() { setAppControllerActions(this); }
    ~FakeAppController() override { setAppControllerActions(nullptr); }
    FakeAppController(const FakeAppController &) = delete;
    FakeAppController &operator=(const FakeAppController &) = delete;

    void handleWindowClose() override { calls.append(QStringLiteral("handleWindowClose")); }
    void exitApp() override { calls.append(QStringLiteral("exitApp")); }
    void updateStart() override { calls.append(QStringLiteral("updateStart")); }
    void changeMode(Mode mode) override
    {
        // fromLatin1 gets a bare pointer here and reads up to the NUL, so the name has to be
        // NUL-terminated.
        calls.append(QStringLiteral("changeMode:") + QString::fromLatin1(memberName(mode).data()));
    }
    void toggleTun() override { calls.append(QStringLiteral("toggleTun")); }
    void toggleSystemProxy() override { calls.append(QStringLiteral("toggleSystemProxy")); }
    void patchCoreConfig() override { calls.append(QStringLiteral("patchCoreConfig")); }
    void toggleAutoLaunch() override { calls.append(QStringLiteral("toggleAutoLaunch")); }
    void toggleShowTrayTitle() override { calls.append(QStringLiteral("toggleShowTrayTitle")); }
    void selectProxyFromTray(const QString &group, const QString &proxy) override
    {
        // Group "A" with proxy "B" is recorded as "selectProxyFromTray:A/B".
        calls.append(QStringLiteral("selectProxyFromTray:") + group + QLatin1Char('/') + proxy);
    }

    // Oldest first, and it grows until the test clears it.
    QStringList calls;
};

} // namespace bw::test
