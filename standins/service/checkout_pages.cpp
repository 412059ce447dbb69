#include "client_api.h"
#include "release_image.h"
#include "shop_catalog.h"

#include "platform/crypto.h"

#include <QRegularExpression>
#include <QUrl>

namespace bw::service {

namespace {

QByteArray escaped(const QString &text)
{
    return text.toHtmlEscaped().toUtf8();
}

QByteArray pageShell(const QByteArray &title, const QByteArray &body)
{
    return "<!doctype html><html lang=\"zh-CN\"><head><meta charset=\"utf-8\"><title>" + title
           + "</title><style>body{font-family:sans-serif;max-width:28em;margin:3em auto}button{font-size:1.1em;"
             "margin-right:1em;padding:.4em 1.4em}</style></head><body>"
           + body + "</body></html>";
}

} // namespace

void ClientApi::addPageRoutes()
{
    page("GET", "/pay/{}", [this](ApiRequest &r) { return checkoutPage(r); });
    page("POST", "/pay/{}/pay", [this](ApiRequest &r) { return checkoutPay(r); });
    page("POST", "/pay/{}/cancel", [this](ApiRequest &r) { return checkoutCancel(r); });
    page("GET", "/favicon.ico", [this](ApiRequest &r) { return favicon(r); });
    page("HEAD", "/favicon.ico", [this](ApiRequest &r) { return favicon(r); });
    page("GET", "/downloads/{}", [this](ApiRequest &r) { return download(r); });
    page("HEAD", "/downloads/{}", [this](ApiRequest &r) { return download(r); });
}

ApiReply ClientApi::checkoutPage(ApiRequest &r)
{
    const Json order = m_db.row("SELECT * FROM orders WHERE tradeno = ?", {r.params.value(0)});
    if (order.is_null())
        return htmlReply(404, pageShell("订单不存在", "<h1>订单不存在</h1>"));
    const QString tradeno = fromStd(order["tradeno"].get<std::string>());
    const QString status = fromStd(order["status"].get<std::string>());
    const QString amount = QString::number(yuan(order["amount_fen"].get<qint64>()), 'f', 2);
    const QString payLabel = order["pay_type"] == "wxpay" ? QStringLiteral("微信支付") : QStringLiteral("支付宝");
    QByteArray body = "<h1>" + escaped(fromStd(order["plan_name"].get<std::string>())) + "</h1><p>订单号 "
                      + escaped(tradeno) + "</p><p>金额 ¥" + escaped(amount) + "（" + escaped(payLabel)
                      + "）</p><p>状态 <span id=\"status\">" + escaped(status) + "</span></p>";
    if (status == u"pending_payment") {
        const QByteArray action = "/pay/" + QUrl::toPercentEncoding(tradeno);
        body += "<form method=\"post\" action=\"" + action + "/pay\" style=\"display:inline\">"
                "<button id=\"pay\" type=\"submit\">pay</button></form>"
                "<form method=\"post\" action=\"" + action + "/cancel\" style=\"display:inline\">"
                "<button id=\"cancel\" type=\"submit\">cancel</button></form>";
    }
    return htmlReply(200, pageShell("收银台", body));
}

ApiReply ClientApi::checkoutPay(ApiRequest &r)
{
    if (!payOrder(r.params.value(0)))
        return htmlReply(409, pageShell("无法支付", "<h1>该订单无法支付</h1>"));
    return htmlReply(200, pageShell("支付成功", "<h1 id=\"result\">paid</h1><p>支付成功，请返回应用。</p>"));
}

ApiReply ClientApi::checkoutCancel(ApiRequest &r)
{
    const Json order = m_db.row("SELECT status FROM orders WHERE tradeno = ?", {r.params.value(0)});
    if (order.is_null() || order["status"] != "pending_payment")
        return htmlReply(409, pageShell("无法取消", "<h1>该订单无法取消</h1>"));
    setOrderStatus(r.params.value(0), QStringLiteral("cancelled"));
    return htmlReply(200, pageShell("已取消", "<h1 id=\"result\">cancelled</h1><p>订单已取消。</p>"));
}

ApiReply ClientApi::favicon(ApiRequest &)
{
    ApiReply reply;
    reply.contentType = "image/x-icon";
    // A 1x1 icon: reachability is all the client asks of it.
    reply.body = QByteArray::fromBase64("AAABAAEAAQEAAAEAIAAwAAAAFgAAACgAAAABAAAAAgAAAAEAIAAAAAAABAAAAAAAAAAAAAAAAAAAAA"
                                        "AAAAD/gCAA/wAAAA==");
    reply.code = -1;
    return reply;
}

ApiReply ClientApi::download(ApiRequest &r)
{
    const Json release = m_db.setting(QStringLiteral("release"));
    const std::string expected =
        release.is_object() ? "Brindlewave-" + release.value("version", std::string()) + ".dmg" : std::string();
    if (expected.empty() || r.params.value(0).toStdString() != expected)
        return htmlReply(404, pageShell("Not found", "<h1>Not found</h1>"));
    const QByteArray image = releaseImage(release);
    ApiReply reply;
    reply.code = -1;
    reply.contentType = "application/x-apple-diskimage";
    // The control API's switches: a text replaces a validator, null leaves it out.
    Json switches = m_db.setting(QStringLiteral("download_switches"));
    if (!switches.is_object())
        switches = Json::object();
    const auto add = [&](const char *key, const QByteArray &name, const QByteArray &standing) {
        if (!switches.contains(key))
            reply.headers.append({name, standing});
        else if (switches[key].is_string())
            reply.headers.append({name, QByteArray::fromStdString(switches[key].get<std::string>())});
    };
    add("accept_ranges", "Accept-Ranges", "bytes");
    add("etag", "ETag", '"' + crypto::toHex(crypto::sha256(image)).left(16).toLatin1() + '"');
    add("last_modified", "Last-Modified", "Mon, 01 Dec 2025 00:00:00 GMT");
    const QByteArray range = r.header("Range");
    if (range.isEmpty() || switches.value("range_as_full", false)) {
        reply.body = image;
        return reply;
    }
    // Only the single-range forms a resuming download sends: bytes=N- and bytes=N-M.
    static const QRegularExpression form(QStringLiteral("^bytes=(\\d+)-(\\d*)$"));
    const QRegularExpressionMatch m = form.match(QString::fromLatin1(range));
    const qint64 total = image.size();
    const qint64 first = m.hasMatch() ? m.captured(1).toLongLong() : -1;
    qint64 last = m.hasMatch() && !m.captured(2).isEmpty() ? m.captured(2).toLongLong() : total - 1;
    if (first < 0 || first >= total || last < first) {
        reply.status = 416;
        reply.headers.append({"Content-Range", "bytes */" + QByteArray::number(total)});
        return reply;
    }
    last = std::min(last, total - 1);
    reply.status = 206;
    reply.body = image.mid(first, last - first + 1);
    reply.headers.append({"Content-Range", "bytes " + QByteArray::number(first) + '-' + QByteArray::number(last) + '/'
                                               + QByteArray::number(total)});
    return reply;
}

} // namespace bw::service
