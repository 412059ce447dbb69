#pragma once

// The system clipboard for text. The clipboard is a GUI facility, so the
// screens install the real one; without it nothing can be copied.

#include "platform/replaceable.h"

#include <QString>

namespace bw {

class Clipboard
{
public:
    virtual ~Clipboard() = default;
    // True when the clipboard took the text.
    virtual bool setText(const QString &text) = 0;
};

inline Replaceable<Clipboard *> &installedClipboard() { return processWideSlot<Clipboard *>(); }
Clipboard &clipboard();

} // namespace bw
