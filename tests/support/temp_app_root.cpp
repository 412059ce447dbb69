#include "support/temp_app_root.h"

#include "platform/paths.h"

namespace bw::test {

TempAppRoot::TempAppRoot() : m_root(Paths::testRoot(), m_dir.path())
{
}

} // namespace bw::test
