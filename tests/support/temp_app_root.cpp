#include "support/temp_app_root.h"

#include "core/app_directories.h"
#include "models/records/runtime_log_file.h"
#include "platform/paths.h"

namespace bw::test {

// The runtime log keeps the file it first opened and the app's folders the
// places they first resolved, under whichever root was current then; kept past
// their root they would take this root's lines and files to a folder already
// gone, or to another case's.
TempAppRoot::TempAppRoot() : m_root(Paths::testRoot(), m_dir.path())
{
    resetRuntimeLogFileForTesting();
    AppDirectories::resetForTesting();
}

TempAppRoot::~TempAppRoot()
{
    resetRuntimeLogFileForTesting();
    AppDirectories::resetForTesting();
}

} // namespace bw::test
