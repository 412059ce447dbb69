#pragma once

// The code editor's imports fetch through the app's plain HTTP client.

#include "rules/overrides/code_import.h"

namespace bw {

class SharedTextFetcher final : public TextFetcher
{
public:
    QCoro::Task<Expected<QByteArray, QString>> fetch(QUrl url) override;
};

} // namespace bw
