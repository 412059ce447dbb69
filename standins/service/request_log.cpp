/*
 * Appends a JSON line for a request and the verdict on it to a file. write gathers the fields and
 * passes headers and body through the two static redaction functions, which need no open file and
 * can be used on their own. open comes first: until it succeeds, write does nothing.
 */
#include "request_log.h"

#include "platform/clock.h"

namespace bw::service {

namespace {

constexpr qsizetype kBodyLimit = 16 * 1024;
constexpr const char *kSecretKeys[] = {"password", "new_password", "refresh_token", "access_token",
                                       "ga_code",  "email_code",   "log_data"};

// Works in place and at any depth. A string under a listed key is replaced; an object or array
// there is searched like any other value.
void mask(Json &value)
{
    if (value.is_object()) {
        for (auto it = value.begin(); it != value.end(); ++it) {
            bool secret = false;
            for (const char *key : kSecretKeys)
                secret = secret || it.key() == key;
            if (secret && it->is_string())
                *it = "<redacted>";
            else
                mask(*it);
        }
    } else if (value.is_array()) {
        for (Json &v : value)
            mask(v);
    }
}

} // namespace

bool RequestLog::open(const QString &path)
{
    m_file.setFileName(path);
    const bool opened = m_file.open(QIODevice::WriteOnly | QIODevice::Append);
    if (opened)
        m_file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    return opened;
}

Json RequestLog::redactedHeaders(const HeaderList &headers)
{
    // An array of pairs, not an object, which would sort the names and merge repeated ones.
    Json out = Json::array();
    for (const auto &[name, value] : headers) {
        QByteArray shown = value;
        if (name.compare("authorization", Qt::CaseInsensitive) == 0) {
            // The scheme stays readable: "Bearer abc" becomes "Bearer <redacted>". Without a space
            // the whole value is replaced.
            const qsizetype space = value.indexOf(' ');
            shown = (space > 0 ? value.left(space + 1) : QByteArray()) + "<redacted>";
        }
        out.push_back(Json::array({name.toStdString(), QString::fromUtf8(shown).toStdString()}));
    }
    return out;
}

QString RequestLog::redactedBody(const QByteArray &body)
{
    if (body.isEmpty())
        return {};
    // With exceptions off, a parse error gives a discarded value instead of a throw.
    Json parsed = Json::parse(body.constData(), body.constData() + body.size(), nullptr, false);
    if (!parsed.is_discarded()) {
        // Masking comes before the cut, because a shortened text would no longer parse as JSON.
        mask(parsed);
        const QString text = fromStd(parsed.dump());
        return text.size() > kBodyLimit ? text.left(kBodyLimit) + QStringLiteral("…") : text;
    }
    // Not JSON: the head only, since it may be anything.
    const QString text = QString::fromUtf8(body.left(kBodyLimit));
    return body.size() > kBodyLimit ? text + QStringLiteral("…") : text;
}

void RequestLog::write(const ApiRequest &request, const Json &verdict)
{
    if (!m_file.isOpen())
        return;
    Json line = Json::object();
    line["time_ms"] = clock().nowMs();
    line["method"] = toStd(request.method);
    line["path"] = toStd(request.path);
    line["query"] = toStd(request.query.toString(QUrl::FullyEncoded));
    line["host"] = toStd(request.host);
    line["headers"] = redactedHeaders(request.headers);
    line["body"] = toStd(redactedBody(request.body));
    line["verdict"] = verdict;
    // Without indentation, and with line breaks in strings escaped, a record stays on one line.
    // The replace handler puts a substitute for invalid UTF-8, where the default would throw.
    m_file.write(QByteArray::fromStdString(line.dump(-1, ' ', false, Json::error_handler_t::replace)) + '\n');
    m_file.flush();
}

} // namespace bw::service
