/*
 * Builds the HTML page that hosts the remote chat loader, writes it to a file, and rules on where
 * its web view may go. The HTML is put together from a style sheet with a colour placeholder, a
 * script head made from the visitor's identity, and a fixed script tail that injects the loader.
 * The head queues its settings in $crisp before the loader exists, so the order of the pieces
 * matters. The path that comes back from writing is the one decidePageNavigation needs as
 * pageFile. No state is kept here, and failed file steps come back as error text.
 */
#include "support/chat/chat_page.h"

#include "platform/paths.h"
#include "support/chat/chat_bridge.h"
#include "support/chat/chat_settings.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

namespace bw {

namespace {

// The identity's values, the theme name and the loader URL pass through here before they enter the
// page's script. The surrounding single quotes belong to the templates, so a new template has to
// bring its own.
QString quoted(const QString &text)
{
    return escapeJsSingleQuoted(text);
}

// The !important marks let these rules win over ordinary inline sizes set by the chat's own
// script. %BG% occurs twice, for the page and for the chat's frame, and one replace call fills
// both, so no other colour flashes behind the frame.
constexpr char kStyle[] = R"CSS(
* { margin: 0; padding: 0; box-sizing: border-box; }
html, body { height: 100%; width: 100%; overflow: hidden; background: %BG%; -webkit-user-select: text; user-select: text; }
#crisp-client { position: fixed !important; inset: 0 !important; width: 100vw !important; height: 100vh !important; z-index: 2147483000 !important; }
#crisp-client > div, #crisp-client > section { position: fixed !important; inset: 0 !important; width: 100vw !important; height: 100vh !important; max-width: none !important; max-height: none !important; margin: 0 !important; border-radius: 0 !important; }
#crisp-client iframe { width: 100vw !important; height: 100vh !important; max-width: none !important; max-height: none !important; min-width: 0 !important; min-height: 0 !important; position: fixed !important; inset: 0 !important; border: none !important; border-radius: 0 !important; margin: 0 !important; box-shadow: none !important; background: %BG% !important; }
#crisp-client a[role="button"], #crisp-client a[aria-label*="chat" i], #crisp-client a[class*="cc-1xry"], #crisp-client [class*="latch"], #crisp-client [class*="branding"], #crisp-client [class*="cc-1m2mf"] { display: none !important; visibility: hidden !important; opacity: 0 !important; pointer-events: none !important; }
)CSS";

// Runs inside the head, before the body exists, which is why the loader is appended to the head
// element. Once the session loads, the full-window sizes are applied at once and again after 300
// and 1200 ms, to reach frames added in between. A closed chat is reopened after 300 ms, because
// the page has nothing else to show. The title and the console each get the tag in their own try
// block, so one failing does not silence the other.
constexpr char kScriptTail[] = R"JS(
$crisp.push(['do', 'chat:open']);
function vornellNotifyParent(tag) {
  try { document.title = tag; } catch (e) {}
  try { console.log(tag); } catch (e) {}
}
function vornellForceFullscreen() {
  try {
    var root = document.getElementById('crisp-client');
    if (!root) return;
    root.style.cssText += ';position:fixed!important;inset:0!important;width:100vw!important;height:100vh!important;';
    var nodes = root.querySelectorAll('iframe, div, section');
    for (var i = 0; i < nodes.length; i++) {
      var node = nodes[i];
      var position = window.getComputedStyle(node).position;
      if (position === 'fixed' || position === 'absolute' || node.tagName === 'IFRAME') {
        node.style.cssText += ';width:100vw!important;height:100vh!important;max-width:none!important;'
          + 'max-height:none!important;inset:0!important;margin:0!important;'
          + 'border-radius:0!important;';
      }
    }
  } catch (e) {}
}
$crisp.push(['on', 'session:loaded', function () {
  $crisp.push(['do', 'chat:show']);
  $crisp.push(['do', 'chat:open']);
  vornellForceFullscreen();
  setTimeout(vornellForceFullscreen, 300);
  setTimeout(vornellForceFullscreen, 1200);
  vornellNotifyParent('crisp_ready');
}]);
$crisp.push(['on', 'chat:opened', function () { setTimeout(vornellForceFullscreen, 50); }]);
$crisp.push(['on', 'chat:closed', function () { setTimeout(function () { $crisp.push(['do', 'chat:open']); }, 300); }]);
(function () {
  var loader = document.createElement('script');
  loader.src = '%LOADER%';
  loader.async = true;
  loader.onerror = function () { vornellNotifyParent('crisp_error'); };
  document.getElementsByTagName('head')[0].appendChild(loader);
})();
)JS";

} // namespace

// The name goes into the chat's color:theme setting and the background replaces %BG%, so a change
// to one usually needs the other.
ChatPageTheme chatPageTheme(bool dark)
{
    return dark ? ChatPageTheme{QStringLiteral("dark"), QStringLiteral("#1a1a1a")}
                : ChatPageTheme{QStringLiteral("light"), QStringLiteral("#ffffff")};
}

QString buildChatPageHtml(const ChatPageTheme &theme, const SupportChatIdentity &identity, const QString &loaderUrl)
{
    QString script;
    // The queue has to be created first: every later line pushes onto it, and assigning it again
    // further down would drop the settings already queued.
    script += QStringLiteral("window.$crisp = [];\nwindow.CRISP_WEBSITE_ID = '%1';\n").arg(quoted(identity.websiteId));
    script += QStringLiteral("$crisp.push(['config', 'color:theme', ['%1']]);\n").arg(quoted(theme.name));
    script += QStringLiteral("$crisp.push(['config', 'locale:override', ['zh-cn']]);\n"
                             "$crisp.push(['config', 'position:reverse', [true]]);\n"
                             "$crisp.push(['config', 'availability:tooltip', [false]]);\n"
                             "$crisp.push(['config', 'container:index', [2147483000]]);\n");
    // An unset email and an empty one are treated alike and queue nothing. The test also
    // guarantees that the optional holds a value before it is dereferenced; the nickname below
    // works the same way.
    if (!identity.email.value_or(QString()).isEmpty())
        script += QStringLiteral("$crisp.push(['set', 'user:email', ['%1']]);\n").arg(quoted(*identity.email));
    if (!identity.nickname.value_or(QString()).isEmpty())
        script += QStringLiteral("$crisp.push(['set', 'user:nickname', ['%1']]);\n").arg(quoted(*identity.nickname));
    // Empty values are left out rather than sent as blanks. With user_id 42, no plan and site
    // main, the list joins to ['user_id','42'],['site','main'], and the template adds the two
    // outer brackets that make it a list of pairs inside the argument list.
    QStringList pairs;
    const auto pair = [&pairs](const char *key, const QString &value) {
        if (!value.isEmpty())
            pairs << QStringLiteral("['%1','%2']").arg(QLatin1String(key), quoted(value));
    };
    pair("user_id", identity.userId.value_or(QString()));
    pair("plan", identity.plan.value_or(QString()));
    pair("site", identity.site);
    if (!pairs.isEmpty())
        script += QStringLiteral("$crisp.push(['set', 'session:data', [[%1]]]);\n").arg(pairs.join(u','));
    script += QString::fromUtf8(kScriptTail).replace(QStringLiteral("%LOADER%"), quoted(loaderUrl));

    // The background is one of the two theme colours; it never comes from outside.
    const QString style = QString::fromUtf8(kStyle).replace(QStringLiteral("%BG%"), theme.background);
    // The two-argument arg() fills both places in a single pass. Chained calls would scan the
    // inserted text again, so a nickname containing %2 would be taken for a placeholder.
    return QStringLiteral("<!DOCTYPE html>\n<html lang=\"zh-CN\">\n<head>\n<meta charset=\"UTF-8\">\n"
                          "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1.0, "
                          "maximum-scale=1.0, user-scalable=no\">\n<title>在线客服</title>\n<style>%1</style>\n"
                          "<script>\n%2</script>\n</head>\n<body></body>\n</html>\n")
        .arg(style, script);
}

Expected<QString, QString> chatPageDir()
{
    const QString dir = QDir(Paths::cacheDir()).filePath(QStringLiteral("support_chat"));
    if (const IoResult made = ensurePrivateDir(dir); !made)
        return unexpected(made.error);
    return dir;
}

// The folder is ensured on every write, not once per run, so the path is built only after that
// step succeeds. Either step's error text is handed up unchanged.
Expected<QString, QString> writeChatPageFile(const QString &html, qint64 nowMs)
{
    Expected<QString, QString> dir = chatPageDir();
    if (!dir)
        return unexpected(dir.error());
    const QString path = QDir(*dir).filePath(QStringLiteral("crisp_chat_%1.html").arg(nowMs));
    if (const IoResult written = writeNewPrivateFile(path, html.toUtf8()); !written)
        return unexpected(written.error);
    return path;
}

// The tests run from the narrowest to the widest, and the order counts: file URLs are settled
// completely in their own branch and never reach the browser case at the end.
PageNavigation decidePageNavigation(const QUrl &url, const ChatSettings &settings, const QString &pageFile)
{
    if (url.isEmpty())
        return PageNavigation::Allow;
    const QString scheme = url.scheme().toLower();
    // Both sides are made absolute before they are compared, so a relative pageFile still matches.
    // While pageFile is empty, every file URL is cancelled.
    if (scheme == u"file") {
        // Only the page itself: another local file would run with the page's
        // rights, next to the remote script.
        const QString asked = QFileInfo(url.toLocalFile()).absoluteFilePath();
        return !pageFile.isEmpty() && asked == QFileInfo(pageFile).absoluteFilePath() ? PageNavigation::Allow
                                                                                       : PageNavigation::Cancel;
    }
    // These are matched by scheme alone and before the host test, since data, blob and about URLs
    // carry no host that isChatHost could match.
    static const QStringList inPlace = {QStringLiteral("wss"), QStringLiteral("ws"), QStringLiteral("data"),
                                        QStringLiteral("blob"), QStringLiteral("about")};
    if (inPlace.contains(scheme))
        return PageNavigation::Allow;
    if (settings.isChatHost(url.host()))
        return PageNavigation::Allow;
    return url.isValid() ? PageNavigation::OpenInBrowser : PageNavigation::Cancel;
}

} // namespace bw
