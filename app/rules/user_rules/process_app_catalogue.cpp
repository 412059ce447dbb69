/*
 * Tells what a rule by process name covers for well-known applications. One builder function per
 * kind of application writes the text, and a catalogue built on first use stores each hint once,
 * with several lower-case names pointing at it. A lookup cuts the typed text down to such a name
 * and then needs an exact match. The caller gets a copy of the hint, while processAppCatalogue
 * hands out pointers into storage that lasts for the rest of the run.
 */
#include "rules/user_rules/process_app_catalogue.h"

#include <QSet>
#include <QStringList>

#include <memory>
#include <vector>

namespace bw {

namespace {

const QString kToolIcon = QStringLiteral("code");
const QString kAppIcon = QStringLiteral("apps");
const QString kBrowserIcon = QStringLiteral("public");

// An empty runtime, as for CLion and DataGrip, leaves out the runtime's name and the alternative
// rule. With "java.exe" the text offers `PROCESS-NAME,java.exe,DIRECT` and warns that it sends
// every java.exe program on the machine direct.
ProcessRuleHint ideHint(const QString &app, const QString &runtime)
{
    QString body;
    if (!runtime.isEmpty())
        body = app + QStringLiteral(" 里 Run/Debug 跑的程序通常是独立的 `") + runtime
               + QStringLiteral("` 等进程，本条规则匹配不到它们。");
    else
        body = app + QStringLiteral(" 里 Run/Debug 跑的程序是独立进程，本条规则匹配不到它。");
    body += QStringLiteral("\n\n建议优先：用「管理内网」入口配置公司域名后缀和网段，覆盖面更准，影响更小。");
    if (!runtime.isEmpty())
        body += QStringLiteral("\n\n备选：单独加 `PROCESS-NAME,") + runtime + QStringLiteral(",DIRECT`，但这会让本机所有 `")
                + runtime + QStringLiteral("` 程序都直连——副作用较大。");
    return {ProcessHintCategory::ide, ProcessHintSeverity::advice, kToolIcon, app + QStringLiteral(" 自身的网络已覆盖"),
            body};
}

ProcessRuleHint editorHint(const QString &app)
{
    return {ProcessHintCategory::editor, ProcessHintSeverity::advice, kToolIcon,
            app + QStringLiteral(" 自身的网络已覆盖"),
            QStringLiteral("如果你在终端里跑的 `git`、`node`、`npm`、`python` 等命令需要直连内网，那些是独立进程，"
                           "本条规则匹配不到它们。\n\n建议改用「管理内网」按域名/网段配置。")};
}

// The flag picks the second paragraph: true explains that failing pictures or videos are not cured
// by this rule, false tells the user to look up the real process name in the task manager.
ProcessRuleHint electronHint(const QString &app, bool cdnNote)
{
    QString body = QStringLiteral("已识别到 ") + app + QStringLiteral(" 的常见进程名。本规则只匹配字面相同的进程。");
    body += cdnNote ? QStringLiteral("\n\n补充：如果你反馈的是图片/视频接收失败，那很可能是上游 CDN 兼容性问题，"
                                     "跟「按应用」规则没关系，加这条规则不会让它好。")
                    : QStringLiteral("\n\n如果规则没生效，常见原因是该应用有特殊命名的子进程，可以在系统任务管理器里"
                                     "确认实际发包的进程名。");
    return {ProcessHintCategory::electron, ProcessHintSeverity::info, kAppIcon, app + QStringLiteral(" 主进程已覆盖"),
            body};
}

// The one builder with warning severity, because a rule that sends the whole browser direct takes
// the proxy away from every site opened in it. It names no application, so all browsers can share
// the hint.
ProcessRuleHint browserHint()
{
    return {ProcessHintCategory::browser, ProcessHintSeverity::warning, kBrowserIcon,
            QStringLiteral("浏览器整体加到直连可能让你无法访问被限制的网站"),
            QStringLiteral("把浏览器整体加到「直连」等于让浏览器失去翻墙能力。除非你确定要这样，否则建议改用"
                           "「这些走代理」section 加具体需要代理的网站。")};
}

// Takes the kind of software, such as "PDF 阅读器", not a product name; it is placed in the middle of
// the title's sentence.
ProcessRuleHint multiComponentHint(const QString &category)
{
    return {ProcessHintCategory::multiComponent, ProcessHintSeverity::info, kAppIcon,
            QStringLiteral("已识别到") + category + QStringLiteral("的常见进程名"),
            QStringLiteral("本条规则只匹配你填写的这一个进程。\n\n注意：这类软件通常有多个后台组件（更新器、云同步、IPC "
                           "辅助等），它们用不同的可执行文件名运行。如果你想让规则覆盖该软件的全部网络活动，可能需要为每个"
                           "组件分别添加。")};
}

struct Catalogue
{
    // Each hint has its own allocation, so its address stays the same when the vector grows or the
    // catalogue is moved. The pointers in keys depend on that.
    std::vector<std::unique_ptr<const ProcessRuleHint>> hints;
    QHash<QString, const ProcessRuleHint *> keys;

    // Names must be given in lower case, because the lookup lowers only what the user typed. A
    // name that is added twice ends up pointing at the later hint.
    void add(ProcessRuleHint hint, const QStringList &names)
    {
        hints.push_back(std::make_unique<const ProcessRuleHint>(std::move(hint)));
        for (const QString &name : names)
            keys.insert(name, hints.back().get());
    }
};

// An IDE's three names: the 64-bit launcher, the plain one and the bare name.
QStringList ideKeys(const QString &stem)
{
    // For "idea" this gives "idea64.exe", "idea.exe" and "idea".
    return {stem + QStringLiteral("64.exe"), stem + QStringLiteral(".exe"), stem};
}

const Catalogue &catalogue()
{
    // C++ runs this initialiser once, even when several threads make the first call together.
    // Nothing changes the result afterwards, so its pointers stay valid.
    static const Catalogue built = [] {
        Catalogue c;
        c.add(ideHint("IDEA", "java.exe"), ideKeys("idea"));
        c.add(ideHint("PyCharm", "python.exe"), ideKeys("pycharm"));
        c.add(ideHint("WebStorm", "node.exe"), ideKeys("webstorm"));
        c.add(ideHint("PhpStorm", "php.exe"), ideKeys("phpstorm"));
        c.add(ideHint("CLion", QString()), ideKeys("clion"));
        c.add(ideHint("GoLand", "go.exe"), ideKeys("goland"));
        c.add(ideHint("Rider", "dotnet.exe"), ideKeys("rider"));
        c.add(ideHint("RubyMine", "ruby.exe"), ideKeys("rubymine"));
        c.add(ideHint("DataGrip", QString()), ideKeys("datagrip"));
        c.add(editorHint("VSCode"), {"code.exe", "code"});
        c.add(editorHint("Cursor"), {"cursor.exe", "cursor"});
        c.add(editorHint("Sublime"), {"sublime_text.exe", "sublime_text", "subl"});
        c.add(electronHint("飞书", true), {"feishu.exe", "feishu"});
        c.add(electronHint("Lark", true), {"lark.exe", "lark", "com.ss.android.lark", "com.larksuite.lark"});
        c.add(electronHint("企业微信", false), {"wxwork.exe", "wxwork", "com.tencent.wework"});
        c.add(electronHint("钉钉", false), {"dingtalk.exe", "dingtalk", "com.alibaba.android.rimet"});
        c.add(electronHint("微信", false), {"wechat.exe", "wechat", "com.tencent.mm"});
        c.add(electronHint("QQ", false), {"qq.exe", "qq", "com.tencent.mobileqq"});
        c.add(electronHint("百度网盘", false),
              {"baidunetdisk.exe", "baidunetdiskhost.exe", "baidunetdisk", "com.baidu.netdisk"});
        c.add(electronHint("OneDrive", false), {"onedrive.exe", "onedrive", "com.microsoft.skydrive"});
        // Twelve names but a single hint, so this line adds one to processAppHintCount.
        c.add(browserHint(), {"chrome.exe", "chrome", "msedge.exe", "msedge", "firefox.exe", "firefox", "brave.exe",
                              "brave", "com.android.chrome", "org.mozilla.firefox", "com.brave.browser",
                              "com.microsoft.emmx"});
        c.add(multiComponentHint("PDF 阅读器"), {"acrobat.exe", "acrord32.exe", "acrobat"});
        c.add(multiComponentHint("图像编辑器"), {"photoshop.exe", "illustrator.exe", "photoshop", "illustrator"});
        c.add(multiComponentHint("创意工具套件"), {"creativecloud.exe"});
        // The lookup neither adds nor strips ".exe": "winword" alone finds nothing, whereas
        // "photoshop" is listed above in both forms.
        c.add(multiComponentHint("文档编辑器"), {"winword.exe"});
        c.add(multiComponentHint("表格编辑器"), {"excel.exe"});
        c.add(multiComponentHint("演示文稿编辑器"), {"powerpnt.exe"});
        c.add(multiComponentHint("邮件客户端"), {"outlook.exe"});
        c.add(multiComponentHint("笔记应用"), {"onenote.exe"});
        return c;
    }();
    return built;
}

bool isQuote(QChar c)
{
    return c == u'"' || c == u'\'';
}

} // namespace

const QHash<QString, const ProcessRuleHint *> &processAppCatalogue()
{
    return catalogue().keys;
}

int processAppHintCount()
{
    return int(catalogue().hints.size());
}

std::optional<ProcessRuleHint> lookupProcessHint(const QString &text)
{
    QString name = text.trimmed();
    if (name.isEmpty())
        return std::nullopt;
    // Both separators count on every platform, and the later one wins. Without a separator both
    // searches give -1 and the name stays whole.
    const qsizetype slash = std::max(name.lastIndexOf(u'/'), name.lastIndexOf(u'\\'));
    if (slash >= 0)
        name = name.mid(slash + 1);
    // The two ends are tested separately because cutting the path may have taken the opening quote
    // with it: "C:\Tools\Idea64.exe" in quotes is by now Idea64.exe with only the closing one, and
    // ends as idea64.exe. The name can also be empty here, after a path that ends in a separator,
    // and front() must not be called then.
    if (!name.isEmpty() && isQuote(name.front()))
        name.remove(0, 1);
    if (!name.isEmpty() && isQuote(name.back()))
        name.chop(1);
    const auto found = processAppCatalogue().constFind(name.toLower());
    if (found == processAppCatalogue().constEnd())
        return std::nullopt;
    // The first star gives the stored pointer, the second the hint, which is copied out.
    return **found;
}

} // namespace bw
