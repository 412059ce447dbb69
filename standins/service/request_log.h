#pragma once

#include "api_exchange.h"
#include "platform/json.h"

#include <QFile>
#include <QString>

namespace bw::service {

// One JSON line per request: method, path, headers in their order, body and
// verdict. Bearer tokens, passwords, codes and refresh tokens are masked, so the
// file can be handed around; the verdict still says what the server decided.
class RequestLog final
{
public:
    bool open(const QString &path);
    void write(const ApiRequest &request, const Json &verdict);
    QString path() const { return m_file.fileName(); }

    static Json redactedHeaders(const HeaderList &headers);
    static QString redactedBody(const QByteArray &body);

private:
    QFile m_file;
};

} // namespace bw::service
