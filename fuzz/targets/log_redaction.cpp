// The redaction every text bound for support passes through: log lines of
// earlier runs, replies and error texts, whatever bytes they hold. Any text
// is masked without harm, and a secret on lines of its own stays masked
// whatever the lines before it left open (a cut-off JSON string, a dangling
// "Bearer", a half address, a YAML value or block scalar begun above, JSON
// escaped to any depth). The same holds for the upload's JSON documents: a
// secret-named member leaves masked beside any text.

#include "diagnostics/log_upload.h"
#include "shell/startup_failure.h"
#include "support/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    using namespace bw;
    const QString text = QString::fromUtf8(fuzz::bytesOf(data, size));
    (void)redactForLog(text);

    static const QString secret = QStringLiteral("Zq9Secret7");
    if (text.contains(QStringLiteral("Zq9"), Qt::CaseInsensitive))
        return 0;
    static const char *const shapes[] = {
        "refresh_token=%1",
        "{\"refreshToken\":\"%1\"}",
        "{\"access_token\": \"%1\"}",
        "Cookie: a=%1",
        "X-Api-Key: %1",
        "  password: %1",
        "password: hunter2,%1",
        "password: \"abc, %1\"",
        "- password: 'a''b, %1'",
        "{name: a, password: \"p,%1\"}",
        "- {name: a, auth: {user: u, pass: \"p, %1\"}}",
        "password:\n  %1",
        "password: |\n  first\n\n  %1",
        "password:\n- %1",
        "auth-str: %1",
        "{auth_str: %1, up: 10}",
        "'password': '%1'",
        "Authorization: Bearer %1",
        "trojan://%1@h.example.com:443",
        "vmess://%1",
        "https://sub.example.com/s/%1",
        "https%3A%2F%2Fsub.example.com%2F%1",
        "authentication:\n  - \"u:%1\"",
        "authentication: [\"u:%1\", v:w]",
        "- {name: r, type: ssr, protocol-param: \"1:%1\", obfs-param: %1.example.com}",
        "password = %1",
        "password=\"a %1\"",
        "- {user: u, pass: %1}",
        "run --password %1 --port 1",
        R"({\\\"password\\\":\\\"a\\\\\\\"%1\\\"})",
        R"({\"auth\":{\"u\":\"%1\"}})",
        "wss://%1:p@h.example.com/ws",
        "https://%1@h.example.com",
        "? password\n: %1",
        "- ? private-key\n  : |\n    %1",
        "{type: http, username: %1, password: p}",
        "reality-opts: {public-key: k, short-id: %1}",
    };
    for (const char *shape : shapes) {
        const QString lines = QString::fromLatin1(shape).arg(secret);
        BW_FUZZ_CHECK(!redactForLog(text + u'\n' + lines + u'\n').contains(secret));
    }

    const std::string s = secret.toStdString();
    const Json document{
        {"log", toStd(text)},
        {"access_token", s},
        {"items", Json::array({Json{{"detail", toStd(text)}, {"ga_code", 482913}, {"auth", Json{{"x", s}}}}})},
        {"apiKey", Json::array({s})},
        {"authentication", Json::array({"u:" + s})},
    };
    const std::string masked = redactJson(document).dump();
    BW_FUZZ_CHECK(masked.find(s) == std::string::npos);
    if (!text.contains(QStringLiteral("482913")))
        BW_FUZZ_CHECK(masked.find("482913") == std::string::npos);
    return 0;
}
