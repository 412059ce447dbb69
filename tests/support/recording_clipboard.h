#pragma once

// The clipboard as a test sees it: keeps every text it was given.
//
//   RecordingClipboard board;
//   const ScopedOverride<Clipboard *> use(installedClipboard(), &board);

#include "platform/clipboard.h"

#include <QStringList>

namespace bw::test {

class RecordingClipboard final : public Clipboard
{
public:
    bool setText(const QString &text) override
    {
        texts.append(text);
        return accepts;
    }

    QStringList texts;
    bool accepts = true;
};

} // namespace bw::test
