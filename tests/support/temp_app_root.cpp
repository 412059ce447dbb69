#include "support/temp_app_root.h"

#include "platform/paths.h"

namespace bw::test {

TempAppRoot::TempAppRoot() : m_previous(Paths::rootForTesting())
{
    Paths::setRootForTesting(m_dir.path());
}

TempAppRoot::~TempAppRoot()
{
    Paths::setRootForTesting(m_previous);
}

} // namespace bw::test
