#include "support/temp_app_root.h"

#include "models/records/runtime_log_file.h"
#include "platform/paths.h"

namespace bw::test {

// The runtime log keeps the file it first opened, under whichever root was
// current then; a log that outlived its root would take this root's lines to
// a folder already gone, and a later case would read nothing back.
TempAppRoot::TempAppRoot() : m_root(Paths::testRoot(), m_dir.path())
{
    resetRuntimeLogFileForTesting();
}

TempAppRoot::~TempAppRoot()
{
    resetRuntimeLogFileForTesting();
}

} // namespace bw::test
