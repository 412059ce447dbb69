#include "chat_relay.h"

#include "raw_http.h"

#include <QUrlQuery>

namespace bw::service {

namespace {

// The loader: gives the page its chat interface the way the live service's
// does. Commands queued in the page's $crisp list before it arrived run
// first; "is" appears only once the session has loaded, so a page that waits
// for it sees the interface arrive late. Support replies come through a long
// poll on the loader's own host.
constexpr char kLoader[] = R"JS((function () {
  if (window.__chatLoaderRan) return;
  window.__chatLoaderRan = true;
  var READY_DELAY = %1, NEVER_READY = %2, AFTER = %3;
  var script = document.currentScript;
  var base = script && script.src ? new URL(script.src).origin : location.origin;
  var queued = (window.$crisp && typeof window.$crisp.length === 'number') ? Array.prototype.slice.call(window.$crisp) : [];
  var handlers = {}, data = {};
  var opened = false, unread = 0, loaded = false, after = AFTER;
  var websiteId = String(window.CRISP_WEBSITE_ID || '');
  var session = '';
  try {
    var key = 'chat_session_' + websiteId;
    session = localStorage.getItem(key) || '';
    if (!session) { session = String(Date.now()) + String(Math.random()).slice(2, 8); localStorage.setItem(key, session); }
  } catch (e) {}
  function fire(name, arg) {
    var list = (handlers[name] || []).slice();
    for (var i = 0; i < list.length; i++) { try { list[i](arg); } catch (e) {} }
  }
  var root = null, list = null, input = null;
  function show(from, text) {
    if (!list) return;
    var row = document.createElement('div');
    row.className = 'chat-message chat-' + from;
    row.style.cssText = 'margin:8px 0;display:flex;justify-content:' + (from === 'visitor' ? 'flex-end' : 'flex-start');
    var bubble = document.createElement('span');
    bubble.style.cssText = 'max-width:75%;padding:8px 12px;border-radius:12px;background:' + (from === 'visitor' ? '#3a6ff7;color:#fff' : '#eef1f6;color:#222');
    bubble.textContent = text;
    row.appendChild(bubble);
    list.appendChild(row);
    list.scrollTop = list.scrollHeight;
  }
  function build() {
    if (root) return;
    root = document.createElement('div');
    root.id = 'crisp-client';
    root.className = 'crisp-client';
    root.innerHTML = '<div class="chat-box" style="position:fixed;inset:0;display:flex;flex-direction:column;font-family:sans-serif;background:#fff">'
      + '<div class="chat-header" style="padding:12px 14px;background:#3a6ff7;color:#fff;font-weight:bold">Brindlewave 客服</div>'
      + '<div class="chat-list" style="flex:1;overflow:auto;padding:10px 12px"></div>'
      + '<form class="chat-form" style="display:flex;border-top:1px solid #ddd;margin:0">'
      + '<input class="chat-input" style="flex:1;padding:12px;border:0;outline:none" placeholder="输入消息...">'
      + '<button type="submit" class="chat-send" style="padding:0 18px;border:0;background:#3a6ff7;color:#fff">发送</button></form></div>';
    (document.body || document.documentElement).appendChild(root);
    list = root.querySelector('.chat-list');
    input = root.querySelector('.chat-input');
    show('operator', '您好，请问有什么可以帮您？');
    root.querySelector('.chat-form').addEventListener('submit', function (ev) {
      ev.preventDefault();
      var text = input.value;
      if (!text) return;
      input.value = '';
      show('visitor', text);
      fetch(base + '/chat/send', {method: 'POST', body: text}).catch(function () {});
    });
  }
  function run(cmd) {
    if (!cmd || typeof cmd.length !== 'number') return;
    var verb = cmd[0], name = cmd[1], args = cmd[2];
    if (verb === 'on') { api.on(name, args); return; }
    if (verb === 'set') { data[name] = args; return; }
    if (verb !== 'do') return;
    if (name === 'chat:open') {
      var was = opened; opened = true; unread = 0;
      if (!was && loaded) fire('chat:opened');
    } else if (name === 'chat:close') {
      var wasOpen = opened; opened = false;
      if (wasOpen && loaded) fire('chat:closed');
    }
  }
  var api = {
    push: function (cmd) { run(cmd); },
    on: function (name, cb) { if (typeof cb === 'function') (handlers[name] = handlers[name] || []).push(cb); },
    off: function (name) { delete handlers[name]; },
    get: function (name) {
      if (name === 'chat:unread:count' || name === 'data:chat:unread:count') return unread;
      if (name === 'session:identifier') return session;
      return data[name];
    }
  };
  window.$crisp = api;
  function poll() {
    fetch(base + '/chat/poll?after=' + after + '&session=' + encodeURIComponent(session))
      .then(function (r) { return r.json(); })
      .then(function (body) {
        var messages = body.messages || [];
        for (var i = 0; i < messages.length; i++) {
          var m = messages[i];
          after = Math.max(after, m.id);
          if (m.from !== 'operator') continue;
          show('operator', m.text);
          if (!opened) unread += 1;
          fire('message:received', {type: 'text', from: 'operator', origin: 'chat', content: m.text, fingerprint: m.id, timestamp: Date.now()});
        }
        setTimeout(poll, 0);
      })
      .catch(function () { setTimeout(poll, 1000); });
  }
  function becomeReady() {
    loaded = true;
    api.is = function (name) {
      if (name === 'chat:opened') return opened;
      if (name === 'chat:visible') return true;
      return false;
    };
    fire('session:loaded', session);
    if (opened) fire('chat:opened');
    poll();
  }
  for (var i = 0; i < queued.length; i++) run(queued[i]);
  if (document.body) build(); else document.addEventListener('DOMContentLoaded', build);
  if (!NEVER_READY) setTimeout(becomeReady, READY_DELAY);
})();
)JS";

constexpr char kEmbedPage[] =
    "<!doctype html><html lang=\"zh-CN\"><head><meta charset=\"utf-8\">"
    "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1.0\"><title>Brindlewave 客服</title>"
    "<script>window.$crisp=[];window.CRISP_WEBSITE_ID=%1;</script>"
    "<script src=\"/l.js\" async></script></head><body style=\"margin:0\"></body></html>";

ApiReply withCors(ApiReply reply)
{
    // The customer-service page is a local file: its origin is "null".
    reply.headers.append(qMakePair(QByteArray("Access-Control-Allow-Origin"), QByteArray("*")));
    reply.headers.append(qMakePair(QByteArray("Cache-Control"), QByteArray("no-store")));
    return reply;
}

ApiReply textReply(int status, const QByteArray &type, const QByteArray &body)
{
    ApiReply reply;
    reply.status = status;
    reply.contentType = type;
    reply.body = body;
    reply.code = -1;
    return reply;
}

} // namespace

bool ChatRelay::owns(const QString &path)
{
    return path == u"/l.js" || path.startsWith(u"/chat/");
}

void ChatRelay::handle(const ApiRequest &request, QPointer<QTcpSocket> socket)
{
    // Answered polls are let go here, never from inside their own timer.
    std::erase_if(m_waiting, [](const std::unique_ptr<Waiting> &w) { return w->answered; });
    const QString &path = request.path;
    if (request.method == u"OPTIONS") {
        ApiReply reply = withCors(textReply(204, "text/plain", {}));
        reply.headers.append(qMakePair(QByteArray("Access-Control-Allow-Methods"), QByteArray("GET, POST")));
        reply.headers.append(qMakePair(QByteArray("Access-Control-Allow-Headers"), QByteArray("Content-Type")));
        writeReply(socket, request, reply);
        return;
    }
    if (path == u"/chat/embed/" || path == u"/chat/embed") {
        writeReply(socket, request, embedPage(request));
        return;
    }
    if (path == u"/l.js") {
        writeReply(socket, request, loaderScript());
        return;
    }
    if (path == u"/chat/send" && request.method == u"POST") {
        Message m{m_nextId++, QString::fromUtf8(request.body).left(4000), QStringLiteral("visitor")};
        m_messages.append(m);
        writeReply(socket, request, withCors(textReply(200, "application/json", "{\"ok\":true}")));
        answerWaiting();
        return;
    }
    if (path == u"/chat/poll") {
        const qint64 after = request.query.queryItemValue(QStringLiteral("after")).toLongLong();
        const bool fresh = std::any_of(m_messages.cbegin(), m_messages.cend(), [after](const Message &m) { return m.id > after; });
        if (fresh) {
            writeReply(socket, request, messagesAfter(after));
            return;
        }
        auto waiting = std::make_unique<Waiting>();
        waiting->request = request;
        waiting->socket = socket;
        waiting->after = after;
        Waiting *raw = waiting.get();
        waiting->hold = clock().singleShot(kChatPollHoldMs, [this, raw] {
            if (raw->answered)
                return;
            writeReply(raw->socket, raw->request, messagesAfter(raw->after));
            raw->answered = true;
        });
        m_waiting.push_back(std::move(waiting));
        return;
    }
    writeReply(socket, request, withCors(textReply(404, "text/plain", "not found")));
}

ApiReply ChatRelay::embedPage(const ApiRequest &request)
{
    ++m_pageLoads;
    if (m_switches.pageFails)
        return textReply(500, "text/html; charset=utf-8", "<html><body><h1>500 Internal Server Error</h1></body></html>");
    const QString id = request.query.queryItemValue(QStringLiteral("website_id"), QUrl::FullyDecoded);
    const std::string quoted = Json(toStd(id)).dump();
    // Escaped for a script element: a "</" in the id cannot end it.
    QByteArray literal = QByteArray::fromStdString(quoted).replace("</", "<\\/");
    ApiReply reply = textReply(200, "text/html; charset=utf-8", QByteArray(kEmbedPage).replace("%1", literal));
    const QByteArray visitor = QByteArray::number(m_pageLoads) + '-' + QByteArray::number(clock().nowMs());
    reply.headers.append(qMakePair(QByteArray("Set-Cookie"),
                                   "chat_visitor=" + visitor + "; Path=/; Secure; SameSite=None"));
    return withCors(reply);
}

ApiReply ChatRelay::loaderScript()
{
    ++m_loaderLoads;
    if (m_switches.loaderMissing)
        return withCors(textReply(404, "text/plain", "not found"));
    const qint64 last = m_messages.isEmpty() ? 0 : m_messages.last().id;
    QByteArray js(kLoader);
    js.replace("%1", QByteArray::number(std::max<qint64>(0, m_switches.readyDelayMs)))
        .replace("%2", m_switches.neverReady ? "true" : "false")
        .replace("%3", QByteArray::number(last));
    return withCors(textReply(200, "application/javascript; charset=utf-8", js));
}

ApiReply ChatRelay::messagesAfter(qint64 after) const
{
    Json list = Json::array();
    for (const Message &m : m_messages)
        if (m.id > after)
            list.push_back({{"id", m.id}, {"text", toStd(m.text)}, {"from", toStd(m.from)}});
    return withCors(textReply(200, "application/json; charset=utf-8",
                              QByteArray::fromStdString(Json({{"messages", list}}).dump())));
}

void ChatRelay::answerWaiting()
{
    for (auto &w : m_waiting) {
        if (w->answered)
            continue;
        if (!w->socket || w->socket->state() != QAbstractSocket::ConnectedState) {
            w->answered = true;
            continue;
        }
        const qint64 after = w->after;
        if (std::any_of(m_messages.cbegin(), m_messages.cend(), [after](const Message &m) { return m.id > after; })) {
            writeReply(w->socket, w->request, messagesAfter(after));
            w->answered = true;
        }
    }
}

qint64 ChatRelay::addReply(const QString &text)
{
    const qint64 id = m_nextId++;
    m_messages.append({id, text, QStringLiteral("operator")});
    answerWaiting();
    return id;
}

Json ChatRelay::state() const
{
    Json messages = Json::array();
    for (const Message &m : m_messages)
        messages.push_back({{"id", m.id}, {"text", toStd(m.text)}, {"from", toStd(m.from)}});
    int waiting = 0;
    for (const auto &w : m_waiting)
        waiting += !w->answered && w->socket && w->socket->state() == QAbstractSocket::ConnectedState ? 1 : 0;
    return {{"ready_delay_ms", m_switches.readyDelayMs}, {"never_ready", m_switches.neverReady},
            {"loader_404", m_switches.loaderMissing},    {"page_500", m_switches.pageFails},
            {"messages", messages},                      {"page_loads", m_pageLoads},
            {"loader_loads", m_loaderLoads},              {"waiting_polls", waiting}};
}

void ChatRelay::applySwitches(const Json &patch)
{
    if (patch.contains("ready_delay_ms") && patch["ready_delay_ms"].is_number_integer())
        m_switches.readyDelayMs = patch["ready_delay_ms"].get<qint64>();
    if (patch.contains("never_ready") && patch["never_ready"].is_boolean())
        m_switches.neverReady = patch["never_ready"].get<bool>();
    if (patch.contains("loader_404") && patch["loader_404"].is_boolean())
        m_switches.loaderMissing = patch["loader_404"].get<bool>();
    if (patch.contains("page_500") && patch["page_500"].is_boolean())
        m_switches.pageFails = patch["page_500"].get<bool>();
}

void ChatRelay::reset()
{
    m_switches = {};
    m_messages.clear();
}

} // namespace bw::service
