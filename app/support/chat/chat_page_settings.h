#pragma once

// Where the live chat lives, as this build's pages need it.

#include <QString>

namespace bw {

struct ChatPageSettings
{
    QString websiteId;
    QString chatDomain;
    QString embedUrl;  // with the website id
    QString loaderUrl; // the loader script, ".../l.js"
};

ChatPageSettings chatPageSettings();

} // namespace bw
