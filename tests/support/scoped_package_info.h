#pragma once

#include "models/state/global_state.h"

#include <optional>

namespace bw::test {

// The process keeps one package information, set once; a case that shows a
// version of its own stands it in for its lifetime, so the version another
// case set first neither wins nor stays behind.
class ScopedPackageInfo
{
public:
    explicit ScopedPackageInfo(PackageInfo info) : m_before(globalState().packageInfo())
    {
        globalState().replacePackageInfoForTesting(std::move(info));
    }
    ~ScopedPackageInfo() { globalState().replacePackageInfoForTesting(m_before); }
    ScopedPackageInfo(const ScopedPackageInfo &) = delete;
    ScopedPackageInfo &operator=(const ScopedPackageInfo &) = delete;

private:
    std::optional<PackageInfo> m_before;
};

} // namespace bw::test
