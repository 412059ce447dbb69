#pragma once

// The team this build's releases are signed by, fixed when the build is made.
// An update is installed only when its bundle carries this team's signature:
// the team is never read from a bundle on disk, whose path another program
// of the user could point elsewhere.

#include <QString>

namespace bw {

QString buildSigningTeam();

} // namespace bw
