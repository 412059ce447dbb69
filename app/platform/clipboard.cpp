/*
 * Answers the installed clipboard, or one that refuses every text when none is installed.
 */
#include "platform/clipboard.h"

namespace bw {
namespace {

class NoClipboard final : public Clipboard
{
public:
    bool setText(const QString &) override { return false; }
};

} // namespace

Clipboard &clipboard()
{
    static NoClipboard none;
    return installedClipboard().currentOr(none);
}

} // namespace bw
