#include "shell/startup_failure.h"

#include "shell/colon_value_redaction.h"

#include <QHash>
#include <QRegularExpression>

#include <optional>

namespace bw {

namespace {

struct AdviceRow
{
    const char *tag;
    QString text;
};

bool rowApplies(const char *tag)
{
    const QLatin1String t(tag);
    return t == QLatin1String("any") || t == QLatin1String("desktop") || t == QLatin1String("macos");
}

QStringList applying(const QList<AdviceRow> &rows)
{
    QStringList out;
    for (const AdviceRow &row : rows)
        if (rowApplies(row.tag))
            out << row.text;
    return out;
}

QStringList everywhere(const QStringList &texts)
{
    return texts;
}

bool containsAny(const QString &text, std::initializer_list<const char *> needles)
{
    for (const char *needle : needles)
        if (text.contains(QLatin1String(needle)))
            return true;
    return false;
}

bool matches(const QString &text, const char *pattern)
{
    return QRegularExpression(QLatin1String(pattern)).match(text).hasMatch();
}

// The patterns are the redaction's own few: each is compiled once per
// thread, not again for every text (a log line, a document's every string).
QString replaceAll(QString text, const QString &pattern, const QString &replacement, bool caseInsensitive)
{
    thread_local QHash<QString, QRegularExpression> compiled[2];
    QHash<QString, QRegularExpression> &cache = compiled[caseInsensitive ? 1 : 0];
    auto it = cache.find(pattern);
    if (it == cache.end())
        it = cache.insert(pattern, QRegularExpression(pattern, caseInsensitive ? QRegularExpression::CaseInsensitiveOption
                                                                               : QRegularExpression::NoPatternOption));
    return text.replace(*it, replacement);
}

} // namespace

QString enumText(StartupStage step)
{
    const auto name = memberName(step);
    return QString::fromUtf8(name.data(), qsizetype(name.size()));
}

QString enumText(StartupErrorCategory kind)
{
    const auto name = memberName(kind);
    return QString::fromUtf8(name.data(), qsizetype(name.size()));
}

QString startupFailureActionLabel(StartupFailureAction action)
{
    switch (action) {
    case StartupFailureAction::copyDiagnostics:
        return QStringLiteral("复制诊断信息");
    case StartupFailureAction::contactSupport:
        return QStringLiteral("联系客服");
    case StartupFailureAction::openDataFolder:
        return QStringLiteral("打开数据文件夹");
    case StartupFailureAction::openSystemSettings:
        return QStringLiteral("打开系统设置");
    case StartupFailureAction::quitApp:
        return QStringLiteral("退出");
    case StartupFailureAction::openInstallDirectory:
        return QStringLiteral("打开安装目录");
    }
    return QString();
}

StartupErrorCategory classifyStartupError(StartupStage step, const StartupError &error)
{
    const QString t = error.text.toLower();
    using K = StartupErrorCategory;
    if (step == StartupStage::configMigration && containsAny(t, {"migrat", "legacy"}))
        return K::legacyDataIncompatible;
    if (step == StartupStage::openDatabase) {
        if (containsAny(t, {"migrat", "schema", "user_version", "user version"}))
            return K::databaseSchemaMismatch;
        if (containsAny(t, {"not a database", "file is encrypted", "database disk image is malformed"}))
            return K::fileCorruption;
    }
    if (containsAny(t, {"access is denied", "access_denied", "0x80070005"}) || matches(t, "\\berrno\\s*=\\s*5\\b") ||
        containsAny(t, {"eacces", "operation not permitted", "permission denied"}))
        return K::permissionDenied;
    if (containsAny(t, {"disk full", "no space left", "enospc"}) || matches(t, "\\berrno\\s*=\\s*28\\b"))
        return K::diskFull;
    if (containsAny(t, {"sharing violation", "the process cannot access the file", "used by another process",
                        "etxtbsy", "ebusy"}))
        return K::fileLocked;
    if (containsAny(t, {"no such file", "cannot find the file", "cannot find the path", "enoent"}) ||
        matches(t, "\\berrno\\s*=\\s*2\\b") || error.type == StartupErrorType::pathNotFound)
        return K::pathNotFound;
    if (error.type == StartupErrorType::format)
        return K::fileCorruption;
    if (containsAny(t, {"not a database", "disk image is malformed", "checksum mismatch"}))
        return K::fileCorruption;
    // The opening phrase of the database's unknown-schema-upgrade error.
    if (containsAny(t, {"migrationexception", "the database schema upgrade", "user_version", "schema version",
                        "schema mismatch"}))
        return K::databaseSchemaMismatch;
    if (containsAny(t, {"failed to load dynamic library", "can't open shared object",
                        "invalid_argument(failed to lookup symbol", "was not found in the library",
                        "the specified module could not be found"}))
        return K::missingDependency;
    return K::unknown;
}

FailureAdvice startupFailureAdvice(StartupErrorCategory kind, const StartupEnvironment &)
{
    using K = StartupErrorCategory;
    switch (kind) {
    case K::permissionDenied:
        return {QStringLiteral("没有访问权限"), QStringLiteral("系统拒绝了应用读写自己的数据；通常是杀毒软件或权限策略导致。"),
                applying({{"windows", QStringLiteral("杀毒软件或终端防护程序保护或锁定了数据文件夹")},
                          {"windows", QStringLiteral("组策略或设备管理禁止写入注册表")},
                          {"macos", QStringLiteral("隐私设置中\"完全磁盘访问\"或\"文件与文件夹\"权限未授权")},
                          {"linux", QStringLiteral("数据目录所在的分区为只读挂载，或被强制访问控制模块限制")},
                          {"any", QStringLiteral("应用安装目录或数据目录的权限被手动改过")}}),
                applying({{"windows", QStringLiteral("把数据文件夹加入杀毒软件的信任列表")},
                          {"macos", QStringLiteral("打开\"系统设置 → 隐私与安全性 → 完全磁盘访问\"，把本应用打勾")},
                          {"linux", QStringLiteral("检查数据文件夹的所有者是否为当前用户")},
                          {"any", QStringLiteral("尝试使用管理员 / sudo 运行一次，确认是否权限问题")},
                          {"any", QStringLiteral("若仍无法解决，复制下方\"诊断信息\"联系客服")}})};
    case K::fileCorruption:
        return {QStringLiteral("本地数据文件已损坏"),
                QStringLiteral("应用在启动时读到一份不完整的本地文件；通常是上次断电或系统崩溃所致。"),
                applying({{"any", QStringLiteral("上一次关机 / 关闭应用时电脑突然断电或蓝屏")},
                          {"windows", QStringLiteral("杀毒软件在写入过程中改动了文件")},
                          {"any", QStringLiteral("云盘 / 同步盘 把数据目录纳入了同步范围，写入时被截断")}}),
                everywhere({QStringLiteral("打开数据文件夹，备份后删除提示中的损坏文件，再重新启动应用"),
                            QStringLiteral("若数据目录在 OneDrive / iCloud / 坚果云路径下，请把应用搬出同步范围"),
                            QStringLiteral("复制下方\"诊断信息\"联系客服，我们可以协助找回部分配置")})};
    case K::fileLocked:
        return {QStringLiteral("另一个进程正占用应用数据"), QStringLiteral("应用文件被其它程序持有，无法打开。"),
                applying({{"any", QStringLiteral("上一次的应用进程未完全退出，仍在后台运行")},
                          {"windows", QStringLiteral("杀毒软件正在扫描并锁定应用文件")},
                          {"any", QStringLiteral("云同步客户端正在同步同名文件")}}),
                applying({{"windows", QStringLiteral("打开\"任务管理器\"，结束所有同名进程")},
                          {"macos", QStringLiteral("打开\"活动监视器\"，搜索应用名结束所有相关进程")},
                          {"linux", QStringLiteral("在终端中结束所有同名进程")},
                          {"any", QStringLiteral("稍等 1 分钟，让杀毒软件完成扫描后再启动")}})};
    case K::diskFull:
        return {QStringLiteral("磁盘空间不足"), QStringLiteral("系统盘已满，应用无法写入新的本地数据。"),
                everywhere({QStringLiteral("系统盘剩余空间已不足以创建应用所需的数据文件")}),
                applying({{"windows", QStringLiteral("清空回收站，或运行\"磁盘清理\"")},
                          {"macos", QStringLiteral("清理\"废纸篓\"，或在\"关于本机 → 储存空间\"中查看占用")},
                          {"any", QStringLiteral("腾出至少 500 MB 空间后再启动应用")}})};
    case K::pathNotFound:
        return {QStringLiteral("找不到应用数据目录"), QStringLiteral("系统未能给应用分配到自己的数据目录。"),
                applying({{"any", QStringLiteral("应用安装路径中存在中文 / 特殊符号，部分平台对此敏感")},
                          {"windows", QStringLiteral("漫游配置文件夹被重定向到不存在的网络位置")},
                          {"any", QStringLiteral("账户配置文件损坏，导致 %APPDATA% / ~/Library 等系统目录被重定向到不可写位置")}}),
                everywhere({QStringLiteral("尝试把应用重新安装到一个全英文路径下"),
                            QStringLiteral("使用一个新建的本地账户登录系统，再启动应用试试"),
                            QStringLiteral("复制下方\"诊断信息\"联系客服")})};
    case K::databaseSchemaMismatch:
        return {QStringLiteral("本地数据需要刷新一次"),
                QStringLiteral("本次启动读到的数据库格式与当前版本不一致。重启应用后会自动恢复使用，原数据已保留在数据文件夹中。"),
                everywhere({QStringLiteral("之前安装过更新版本的客户端，把数据写入到了同一个目录后又降级回旧版本"),
                            QStringLiteral("从其它分支 / 衍生客户端复制过 database.sqlite"),
                            QStringLiteral("上次升级过程中数据库写入到一半发生了断电")}),
                everywhere({QStringLiteral("点击下方\"退出应用\"，再次启动即可自动恢复正常使用"),
                            QStringLiteral("原数据已自动保存在数据文件夹中，若需要找回之前的自定义规则 / 脚本，请联系客服"),
                            QStringLiteral("如果你手上有数据库备份文件，也可以在数据文件夹中手动替换 database.sqlite 后再重启")})};
    case K::legacyDataIncompatible:
        return {QStringLiteral("旧版本数据迁移失败"), QStringLiteral("从老版本拷贝过来的数据应用无法识别。"),
                everywhere({QStringLiteral("老版本的数据文件已经损坏"),
                            QStringLiteral("老版本与当前版本之间存在不兼容的格式变更")}),
                everywhere({QStringLiteral("应用会跳过损坏的迁移项继续启动，使用过程中如发现配置丢失请重新登录"),
                            QStringLiteral("如果旧数据非常重要，请先复制诊断信息联系客服后再继续操作")})};
    case K::missingDependency:
        return {QStringLiteral("应用文件不完整"), QStringLiteral("本次启动找不到必要的运行时组件，通常是安装过程被打断。"),
                applying({{"any", QStringLiteral("安装包下载过程中被中断或被杀毒软件删除了部分文件")},
                          {"windows", QStringLiteral("杀毒软件隔离了应用的运行库")},
                          {"linux", QStringLiteral("系统缺少应用需要的共享库")}}),
                applying({{"any", QStringLiteral("从官网重新下载完整安装包并覆盖安装")},
                          {"windows", QStringLiteral("在杀毒软件中恢复被隔离的文件并允许其运行")}})};
    case K::unknown:
        break;
    }
    return {QStringLiteral("应用启动遇到未知问题"),
            QStringLiteral("我们没能识别这次启动失败的具体原因，请把诊断信息发给客服。"),
            everywhere({QStringLiteral("可能是一种我们尚未见过的环境问题")}),
            everywhere({QStringLiteral("点击下方\"复制诊断信息\"，把内容发给客服，我们会一对一协助处理"),
                        QStringLiteral("如果急用，可以尝试重启电脑后再次启动应用")})};
}

QList<StartupFailureAction> startupFailureActions(StartupErrorCategory kind)
{
    using A = StartupFailureAction;
    using K = StartupErrorCategory;
    switch (kind) {
    case K::permissionDenied:
        return {A::openSystemSettings, A::openDataFolder, A::copyDiagnostics, A::contactSupport, A::quitApp};
    case K::fileCorruption:
    case K::fileLocked:
    case K::databaseSchemaMismatch:
    case K::missingDependency:
        return {A::openDataFolder, A::copyDiagnostics, A::contactSupport, A::quitApp};
    case K::diskFull:
    case K::pathNotFound:
    case K::legacyDataIncompatible:
    case K::unknown:
        break;
    }
    return {A::copyDiagnostics, A::contactSupport, A::openDataFolder, A::quitApp};
}

QString truncateForLog(const QString &text, qsizetype limit)
{
    if (text.size() <= limit)
        return text;
    return text.left(limit) + QStringLiteral("... (") + QString::number(text.size() - limit) +
           QStringLiteral(" more chars truncated)");
}

QString truncateStackForLog(const QString &stack)
{
    const QStringList parts = stack.split(QLatin1Char('\n'));
    if (parts.size() <= 10)
        return stack;
    return parts.mid(0, 10).join(QLatin1Char('\n')) + QStringLiteral("\n... (") +
           QString::number(parts.size() - 10) + QStringLiteral(" more frames)");
}

namespace {

// Names of fields whose value is a secret, lower case without separators, so
// refresh_token, refreshToken, Refresh-Token and REFRESH_TOKEN are all one
// name. A key counts when it ends with one of them (new_password, X-Api-Key,
// obfs-password, a proxy line's auth-str), which errs on the side of masking.
// Among them what a proxy configuration holds: the core's inbound accounts
// (authentication), an ssr line's protocol and obfs parameters (the user's id
// and password, a per-user host), the user name beside a line's password and
// a reality line's short id. A public key is no secret and stays.
constexpr const char *kSecretFieldEndings[] = {
    "password", "passwd", "pwd", "passphrase", "secret", "token", "apikey", "privatekey", "secretkey",
    "accesskey", "sharedkey", "psk", "signature", "cookie", "session", "sessionid", "uuid", "auth", "authstr",
    "authorization", "emailcode", "gacode", "smscode", "verifycode", "verificationcode", "otp", "captcha",
    "authentication", "protocolparam", "obfsparam", "username", "shortid",
};

// Names that count only as the key's last word, as other words end with
// them: pass and user_pass are secrets, bypass and sni_bypass are not.
constexpr const char *kSecretLastWords[] = {"pass", "sid"};

// The key's last word: after its last separator, or from its last capital
// that follows a small letter (userPass).
QStringView lastWord(QStringView key)
{
    qsizetype start = key.size();
    while (start > 0 && key.at(start - 1).isLetterOrNumber()) {
        --start;
        if (start > 0 && key.at(start).isUpper() && key.at(start - 1).isLower())
            break;
    }
    return key.mid(start);
}

} // namespace

bool isSecretFieldName(QStringView key)
{
    // Only the name's tail can match an ending, and every key of a text
    // passes here: the last letters and digits, folded into a buffer of
    // their own without a string made for each.
    constexpr qsizetype kTail = 24;
    char16_t tail[kTail];
    qsizetype n = 0;
    for (qsizetype i = key.size(); i > 0 && n < kTail; --i) {
        const QChar c = key.at(i - 1);
        if (c.isLetterOrNumber())
            tail[kTail - 1 - n++] = c.toLower().unicode();
    }
    const QStringView folded(tail + kTail - n, n);
    for (const char *ending : kSecretFieldEndings)
        if (folded.endsWith(QLatin1String(ending)))
            return true;
    for (const char *secret : kSecretLastWords)
        if (folded.endsWith(QLatin1String(secret)) &&
            lastWord(key).compare(QLatin1String(secret), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

namespace {

// Replaces every match by what `replace` returns for it; nullopt keeps the match.
template <typename F>
QString replaceEachRedaction(const QString &text, const QRegularExpression &re, F replace)
{
    QString out;
    qsizetype done = 0;
    for (auto it = re.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        const std::optional<QString> r = replace(m);
        if (!r)
            continue;
        out += QStringView(text).mid(done, m.capturedStart() - done);
        out += *r;
        done = m.capturedEnd();
    }
    if (done == 0)
        return text;
    out += QStringView(text).mid(done);
    return out;
}

QRegularExpression redactionPattern(const char *pattern, bool caseInsensitive = true)
{
    return QRegularExpression(QLatin1String(pattern), caseInsensitive ? QRegularExpression::CaseInsensitiveOption
                                                                      : QRegularExpression::NoPatternOption);
}

const QString kRedactionMask = QStringLiteral("<redacted>");

// Proxy share links carry the line's password or uuid before the "@", or
// the whole configuration as base64 (vmess, ssr, and ss without an "@").
QString maskShareLinks(const QString &text)
{
    thread_local const QRegularExpression link = redactionPattern(
        "\\b(ss|ssr|vmess|vless|trojan|trojan-go|hysteria|hysteria2|hy2|tuic|socks|socks4|socks5|socks5h|anytls|"
        "snell|wireguard|wg|juicity|mieru|naive\\+https?)://([^\\s\"'<>]*)");
    return replaceEachRedaction(text, link, [](const QRegularExpressionMatch &m) -> std::optional<QString> {
        const QString scheme = m.captured(1);
        const QString rest = m.captured(2);
        const qsizetype authorityEnd = [&rest] {
            for (qsizetype i = 0; i < rest.size(); ++i)
                if (rest.at(i) == u'/' || rest.at(i) == u'?' || rest.at(i) == u'#')
                    return i;
            return rest.size();
        }();
        const qsizetype at = rest.left(authorityEnd).lastIndexOf(u'@');
        if (at >= 0)
            return scheme + QStringLiteral("://") + kRedactionMask + rest.mid(at);
        const QString lower = scheme.toLower();
        if (lower != QLatin1String("vmess") && lower != QLatin1String("ssr") && lower != QLatin1String("ss"))
            return std::nullopt;
        qsizetype n = 0;
        while (n < rest.size() && (rest.at(n).isLetterOrNumber() || QStringView(u"+/=_-").contains(rest.at(n))))
            ++n;
        if (n == 0)
            return std::nullopt;
        return scheme + QStringLiteral("://") + kRedactionMask + rest.mid(n);
    });
}

// How many backslashes stand right before `at`, counting back to `from`.
qsizetype backslashesBefore(const QString &t, qsizetype at, qsizetype from)
{
    qsizetype n = 0;
    while (at - n > from && t.at(at - n - 1) == u'\\')
        ++n;
    return n;
}

bool isLineBreakChar(QChar c)
{
    return c == u'\n' || c == u'\r';
}

// JSON put in a string once or more: each level escapes its quotes with a
// longer run of backslashes (one, three, seven). A member's key and value
// quotes carry the same run n. Inside the value, a backslash of the text
// adds 2(n + 1) backslashes before a quote, so what decides a quote is its
// run modulo 2(n + 1): n closes the value's string, less ends the string the
// JSON stands in, more is a quote of the text. A string's text, a number or
// a whole object or list is masked; nothing reaches past the line.
QString maskEscapedJson(const QString &t)
{
    thread_local const QRegularExpression key = redactionPattern(
        "(?<!\\\\)(\\\\++)\"([A-Za-z_][A-Za-z0-9_.\\-]*+)\\1\"[ \\t]*:[ \\t]*");
    thread_local const QRegularExpression scalar = redactionPattern("\\G(?:-?[0-9][0-9.eE+\\-]*|true|false)");
    const auto quoteAt = [&t](qsizetype i) { return i < t.size() && t.at(i) == u'"'; };
    // The run before a quote at i, modulo 2(n + 1).
    const auto level = [&t](qsizetype i, qsizetype from, qsizetype n) {
        return backslashesBefore(t, i, from) % (2 * (n + 1));
    };
    QString out;
    qsizetype done = 0;
    for (auto it = key.globalMatch(t); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        if (m.capturedStart(0) < done || !isSecretFieldName(m.capturedView(2)))
            continue;
        const QStringView run = m.capturedView(1);
        const qsizetype n = run.size();
        const qsizetype start = m.capturedEnd(0);
        const QChar first = start < t.size() ? t.at(start) : QChar();
        if (QStringView(t).mid(start, n) == run && quoteAt(start + n)) {
            // A string: its text up to the quote of the member's run, or of
            // a shorter one, or the line's end.
            const qsizetype text = start + n + 1;
            qsizetype i = text;
            while (i < t.size() && !isLineBreakChar(t.at(i)) && !(quoteAt(i) && level(i, text, n) <= n))
                ++i;
            const qsizetype textEnd = quoteAt(i) ? i - level(i, text, n) : i;
            if (QStringView(t).mid(text, textEnd - text) == kRedactionMask)
                continue;
            out += QStringView(t).mid(done, text - done);
            out += kRedactionMask;
            done = textEnd;
        } else if (first == u'{' || first == u'[') {
            // An object or list: to its closing bracket, quotes of the
            // member's run opening and closing its strings.
            int depth = 0;
            bool inString = false;
            qsizetype i = start;
            for (; i < t.size() && !isLineBreakChar(t.at(i)); ++i) {
                const QChar c = t.at(i);
                if (c == u'"') {
                    const qsizetype k = level(i, start, n);
                    if (k < n) {
                        i -= k;
                        break;
                    }
                    if (k == n)
                        inString = !inString;
                } else if (!inString && (c == u'{' || c == u'[')) {
                    ++depth;
                } else if (!inString && (c == u'}' || c == u']') && --depth == 0) {
                    ++i;
                    break;
                }
            }
            out += QStringView(t).mid(done, start - done);
            out += kRedactionMask;
            done = i;
        } else if (const QRegularExpressionMatch number = scalar.match(t, start); number.hasMatch()) {
            out += QStringView(t).mid(done, start - done);
            out += run;
            out += QLatin1Char('"') + kRedactionMask;
            out += run;
            out += QLatin1Char('"');
            done = number.capturedEnd(0);
        }
    }
    if (done == 0)
        return t;
    out += QStringView(t).mid(done);
    return out;
}

QString maskKeyedValues(QString t)
{
    // JSON members, also inside a JSON text that was itself put in a string
    // (its quotes escaped). A member never spans lines: an unclosed string
    // of a cut-off line must not pair with a quote of the next line's key.
    thread_local const QRegularExpression json = redactionPattern(
        "\"([A-Za-z_][A-Za-z0-9_.\\-]*)\"([ \\t]*:[ \\t]*)(\"(?:[^\"\\\\\\r\\n]|\\\\.)*\"|-?[0-9][0-9.eE+\\-]*|true|false)");
    t = replaceEachRedaction(t, json, [](const QRegularExpressionMatch &m) -> std::optional<QString> {
        if (!isSecretFieldName(m.capturedView(1)) || m.capturedView(3) == QLatin1String("\"<redacted>\""))
            return std::nullopt;
        return u'"' + m.captured(1) + u'"' + m.captured(2) + u'"' + kRedactionMask + u'"';
    });
    t = maskEscapedJson(t);

    // The long-standing key=value forms keep their short replacement. A
    // quoted value is left to the rule below, which takes it whole.
    const QString lead = QStringLiteral("(?:^|(?<=[?&;\\s]))");
    const auto fixed = [&t, &lead](const char *keys, const char *shown) {
        t = replaceAll(t, lead + QLatin1String(keys) + QStringLiteral("=(?!['\"])[^&\\s\"]+"), QLatin1String(shown),
                       true);
    };
    fixed("(?:password|passwd|pwd)", "password=<redacted>");
    fixed("(?:access_token|auth_token|token|api_token)", "token=<redacted>");
    fixed("(?:client_secret|api_secret|secret)", "secret=<redacted>");

    // Command-line options: --password x, --password=x, -token x. A value
    // that starts with "-" is the next option; a quoted one is taken as the
    // rule below takes it.
    thread_local const QRegularExpression option = redactionPattern(
        "(?<![A-Za-z0-9_.\\-])(--?)([A-Za-z][A-Za-z0-9_.\\-]*)(=|[ \\t]+)(?!-)"
        "(\"(?:[^\"\\\\\\r\\n]|\\\\.)*\"|'[^'\\r\\n]*'|[\"'][^\\r\\n]*|[^\\s\"'<>]+)");
    t = replaceEachRedaction(t, option, [](const QRegularExpressionMatch &m) -> std::optional<QString> {
        if (!isSecretFieldName(m.capturedView(2)))
            return std::nullopt;
        return m.captured(1) + m.captured(2) + m.captured(3) + kRedactionMask;
    });

    // key=value in queries, forms, cookies, settings files and logs, blanks
    // round "=" or not; a quoted value is taken to its closing quote, or to
    // the end of the line when the line leaves it open.
    thread_local const QRegularExpression assignment = redactionPattern(
        "(?<![A-Za-z0-9_.\\-])([A-Za-z_][A-Za-z0-9_.\\-]*)([ \\t]*=(?!=)[ \\t]*)"
        "(\"(?:[^\"\\\\\\r\\n]|\\\\.)*\"|'[^'\\r\\n]*'|[\"'][^\\r\\n]*|[^&#\\s\"',;<>]+)");
    t = replaceEachRedaction(t, assignment, [](const QRegularExpressionMatch &m) -> std::optional<QString> {
        if (!isSecretFieldName(m.capturedView(1)))
            return std::nullopt;
        return m.captured(1) + m.captured(2) + kRedactionMask;
    });

    // "Key: value" of headers and YAML. Cookie and credential headers hold
    // blanks, commas and semicolons, so theirs runs to the end of the line. A
    // value that already shows a mask was handled by a more precise rule,
    // save for cookies, whose every value is a secret.
    const QString keyLead = QStringLiteral("(?<![A-Za-z0-9_.\\-\"'\\\\])");
    thread_local const QRegularExpression wholeLine(
        keyLead + QStringLiteral("([A-Za-z0-9_.\\-]*(?:cookie|authorization))([ \\t]*:[ \\t]*)([^\\r\\n]*[^\\s])"),
        QRegularExpression::CaseInsensitiveOption);
    t = replaceEachRedaction(t, wholeLine, [](const QRegularExpressionMatch &m) -> std::optional<QString> {
        const QStringView value = m.capturedView(3);
        if (value == kRedactionMask ||
            (value.contains(kRedactionMask) && !m.capturedView(1).endsWith(QLatin1String("cookie"), Qt::CaseInsensitive)))
            return std::nullopt;
        return m.captured(1) + m.captured(2) + kRedactionMask;
    });
    // Any other secret-named key: its whole value as YAML delimits it.
    return maskColonValues(t);
}

} // namespace

QString redactForLog(const QString &input)
{
    QString t = maskShareLinks(input);
    t = replaceAll(t, QStringLiteral("(https?://)([^:/@\\s]+):([^@\\s]+)@"), QStringLiteral("\\1<redacted>:<redacted>@"),
                   false);
    // The user before the host of any other address (wss, ssh, ...), or a
    // user alone, which is often a token; looked for from the "://", which is
    // rare, rather than from every word.
    thread_local const QRegularExpression userInfo =
        redactionPattern("(?<=[A-Za-z0-9+.\\-])://([^\\s/?#@\"'<>]+)@");
    t = replaceEachRedaction(t, userInfo, [](const QRegularExpressionMatch &m) -> std::optional<QString> {
        return QStringLiteral("://") +
               (m.capturedView(1).contains(u':') ? QStringLiteral("<redacted>:<redacted>") : kRedactionMask) + u'@';
    });
    // Past the host an address can carry a subscription token in its path or
    // query; only the scheme and host are kept.
    t = replaceAll(t, QStringLiteral("(https?://(?:<redacted>(?::<redacted>)?@)?[^/?#\\s\"]+)[/?#][^\\s\"]*"),
                   QStringLiteral("\\1/<redacted>"), true);
    // The same for an address percent-encoded (once or more) inside another
    // address or a form value: the host is kept, the user before it and the
    // rest after it are not.
    t = replaceAll(t,
                   QStringLiteral("(https?%(?:25)*3A%(?:25)*2F%(?:25)*2F)(?:[A-Za-z0-9._~!$'()*+,;=\\-]|"
                                  "%(?!(?:25)*(?:2F|3F|23|40))(?:25)*[0-9A-F]{2})++(%(?:25)*40)"),
                   QStringLiteral("\\1<redacted>\\2"), true);
    t = replaceAll(t,
                   QStringLiteral("(https?%(?:25)*3A%(?:25)*2F%(?:25)*2F(?:<redacted>%(?:25)*40)?[A-Za-z0-9.\\-]+)"
                                  "(?:%(?:25)*[0-9A-F]{2}|[/?#])[^\\s\"&]*"),
                   QStringLiteral("\\1%2F<redacted>"), true);
    // Blanks and tabs only: a mask must not swallow the next line's key.
    t = replaceAll(t, QStringLiteral("\\bBearer[ \\t]+(?!<redacted>)[A-Za-z0-9._~+/\\-]+=*"),
                   QStringLiteral("Bearer <redacted>"), true);
    // Basic credentials are base64; an all-lower-case word after "Basic" is prose.
    t = replaceAll(t, QStringLiteral("\\bBasic[ \\t]+(?![a-z]+\\b)[A-Za-z0-9+/]{8,}={0,2}(?![A-Za-z0-9+/=])"),
                   QStringLiteral("Basic <redacted>"), false);
    t = maskKeyedValues(std::move(t));
    t = replaceAll(t, QStringLiteral("([A-Za-z]:\\\\Users\\\\)([^\\\\\\s\"]+)"), QStringLiteral("\\1<user>"), true);
    t = replaceAll(t, QStringLiteral("(/Users/|/home/)([^/\\s\"]+)"), QStringLiteral("\\1<user>"), false);
    t = replaceAll(t, QStringLiteral("\\b(\\d{1,3}\\.){3}\\d{1,3}\\b"), QStringLiteral("<ip>"), false);
    t = replaceAll(t, QStringLiteral("[A-Za-z0-9._%+\\-]+@[A-Za-z0-9.\\-]+\\.[A-Za-z]{2,}"), QStringLiteral("<email>"),
                   false);
    return t;
}

QString buildStartupDiagnosticText(StartupStage step, StartupErrorCategory kind, const StartupError &error,
                                   const QString &stackTrace, const StartupEnvironment &environment)
{
    QString out;
    auto line = [&out](const char *key, const QString &value) {
        out += QLatin1String(key) + QStringLiteral(": ") + value + QLatin1Char('\n');
    };
    line("brand", environment.brand);
    line("version", environment.version);
    line("build", environment.build);
    line("platform", environment.platform);
    line("stage", enumText(step));
    line("category", enumText(kind));
    if (environment.detectedSecuritySoftware && !environment.detectedSecuritySoftware->isEmpty())
        line("detected_av", environment.detectedSecuritySoftware->join(QStringLiteral("、")));
    line("error", truncateForLog(error.text, 2048));
    line("stack", QLatin1Char('\n') + truncateStackForLog(stackTrace));
    return redactForLog(out.trimmed());
}

StartupFailure classifyStartupFailure(const StartupEnvironment &environment, const StartupError &error,
                                      const QString &stackTrace, StartupStage step)
{
    StartupFailure failure;
    failure.step = step;
    failure.kind = classifyStartupError(step, error);
    FailureAdvice advice = startupFailureAdvice(failure.kind, environment);
    failure.title = std::move(advice.title);
    failure.text = std::move(advice.text);
    failure.causes = std::move(advice.causes);
    failure.steps = std::move(advice.steps);
    failure.actions = startupFailureActions(failure.kind);
    failure.diagnosticText = buildStartupDiagnosticText(step, failure.kind, error, stackTrace, environment);
    return failure;
}

} // namespace bw
