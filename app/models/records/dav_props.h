#pragma once

#include "models/values/record_json.h"

namespace bw {

// A WebDAV backup target. The password never prints and is never written
// with the rest: the credential store keeps it. A stored "password" is still
// read, so the configuration's loader can move it there.
struct DAVProps
{
    QString uri;
    QString user;
    QString password;
    QString fileName = QStringLiteral("backup.zip");
    bool operator==(const DAVProps &) const = default;
};
BOOST_DESCRIBE_STRUCT(DAVProps, (), (uri, user, password, fileName))

template <>
struct JsonRecord<DAVProps> : JsonRecordDefaults
{
    static constexpr std::array required{std::string_view("uri"), std::string_view("user")};
    static constexpr std::array unwritten{std::string_view("password")};
};

template <>
struct TextForm<DAVProps>
{
    static void append(QString &out, const DAVProps &d)
    {
        out += QLatin1String("DAVProps(uri: ") + d.uri + QLatin1String(", user: ") + d.user
            + QLatin1String(", password: ***, fileName: ") + d.fileName + QLatin1Char(')');
    }
};

} // namespace bw
