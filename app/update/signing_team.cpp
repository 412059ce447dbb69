/*
 * The build must define BW_SIGNING_TEAM as a string literal, returned here unchanged.
 */
#include "update/signing_team.h"

#ifndef BW_SIGNING_TEAM
#error "BW_SIGNING_TEAM names the releases' signing team"
#endif

namespace bw {

QString buildSigningTeam()
{
    return QStringLiteral(BW_SIGNING_TEAM);
}

} // namespace bw
