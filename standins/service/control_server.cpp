#include "control_server.h"

#include "api_server.h"
#include "raw_http.h"
#include "release_image.h"
#include "service.h"

namespace bw::service {

namespace {

constexpr qint64 kMaxGeneratedLines = 200000;
constexpr qint64 kMaxGeneratedRules = 200000;

ApiReply json(const Json &body, int status = 200)
{
    ApiReply reply;
    reply.status = status;
    reply.body = QByteArray::fromStdString(body.dump());
    return reply;
}

ApiReply failure(const QString &message, int status = 400)
{
    return json({{"ok", false}, {"error", toStd(message)}}, status);
}

ApiReply done(Json extra = Json::object())
{
    Json body = {{"ok", true}};
    body.update(extra);
    return json(body);
}

} // namespace

ControlServer::ControlServer(Service &service, QObject *parent) : QAbstractHttpServer(parent), m_service(service) {}

bool ControlServer::handleRequest(const QHttpServerRequest &request, QTcpSocket *socket)
{
    ApiRequest r = copyRequest(request);
    writeReply(socket, r, dispatch(r));
    return true;
}

ApiReply ControlServer::dispatch(ApiRequest &r)
{
    if (!r.body.isEmpty()) {
        r.json = Json::parse(r.body.constData(), r.body.constData() + r.body.size(), nullptr, false);
        if (r.json.is_discarded())
            return failure(QStringLiteral("the body is not JSON"));
    }
    const QStringList parts = r.path.split(u'/', Qt::SkipEmptyParts);
    const QString head = parts.value(0);
    const QString arg = parts.value(1);
    const QString tail = parts.value(2);
    const bool get = r.method == u"GET", post = r.method == u"POST", del = r.method == u"DELETE";
    ServiceState &state = m_service.state();
    ServiceDb &db = state.db();

    try {
        if (get && head == u"generate_204") {
            ApiReply reply;
            reply.status = 204;
            return reply;
        }
        if (get && head == u"connecttest.txt") {
            ApiReply reply;
            reply.status = 200;
            reply.contentType = QByteArrayLiteral("text/plain");
            reply.body = QByteArrayLiteral("Microsoft Connect Test");
            return reply;
        }
        if (post && head == u"certificate" && r.json.is_object()) {
            const QString mode = fromStd(r.json.value("mode", std::string("good")));
            QString error;
            if (!m_service.useCertificate(mode, &error))
                return failure(error);
            return done({{"mode", toStd(mode)}});
        }
        if (get && head == u"state") {
            return json({{"port", m_service.port()},
                         {"control_port", m_service.controlPort()},
                         {"ca", toStd(m_service.caPath())},
                         {"request_log", toStd(m_service.requestLogPath())},
                         {"state_dir", toStd(m_service.options().stateDir)},
                         {"hosts", Json(m_service.options().hostNames.join(u',').toStdString())},
                         {"clock_offset_ms", state.clockOffsetMs()}});
        }
        if (head == u"chat") {
            ChatRelay &chat = m_service.chat();
            if (get && arg.isEmpty())
                return json(chat.state());
            if (del && arg.isEmpty()) {
                chat.reset();
                return done();
            }
            if (post && arg.isEmpty() && r.json.is_object()) {
                chat.applySwitches(r.json);
                return json(chat.state());
            }
            if (post && arg == u"reply" && r.json.is_object()) {
                const QString text = textField(r.json, "text");
                if (text.isEmpty())
                    return failure(QStringLiteral("a reply needs a text"));
                return done({{"id", chat.addReply(text)}});
            }
        }
        if (head == u"faults") {
            FaultPlan &faults = m_service.faults();
            if (get)
                return json(faults.toJson());
            if (del && arg.isEmpty()) {
                faults.clear();
                return done();
            }
            if (del)
                return faults.remove(arg.toInt()) ? done() : failure(QStringLiteral("no such fault"), 404);
            if (post) {
                const Json specs = r.json.is_array() ? r.json : Json::array({r.json});
                Json ids = Json::array();
                for (const Json &ruleJson : specs) {
                    QString error;
                    const int id = faults.add(ruleJson, &error);
                    if (id == 0)
                        return failure(error);
                    ids.push_back(id);
                }
                return done({{"ids", ids}});
            }
        }
        if (head == u"meta") {
            if (del) {
                db.setSetting(QStringLiteral("meta_overrides"), Json::object());
                return done();
            }
            if (post && r.json.is_object()) {
                state.setMetaOverrides(r.json);
                return done({{"meta", state.metaOverrides()}});
            }
        }
        if (post && head == u"clock" && r.json.is_object()) {
            state.setClockOffsetMs(r.json.value("offset_s", qint64(0)) * 1000);
            return done({{"server_time", state.nowS()}});
        }
        if (head == u"uplink") {
            if (get) {
                Json pace = nullptr;
                if (const auto uplink = m_service.uplink())
                    pace = {{"rate_bps", uplink->bytesPerSecond}, {"stall_after", uplink->stallAfterBytes}};
                Json reads = Json::array();
                for (const UplinkRead &read : m_service.uplinkReads())
                    reads.push_back({{"read", read.readBytes}, {"stalled_at_ms", read.stalledAtMs}});
                return json({{"pace", pace}, {"connections", reads}});
            }
            QString error;
            if (del)
                return m_service.setUplink(std::nullopt, &error) ? done() : failure(error, 500);
            if (post && r.json.is_object()) {
                const auto rate = r.json.find("rate_bps");
                if (rate == r.json.end() || !rate->is_number() || rate->get<double>() < 0)
                    return failure(QStringLiteral("rate_bps must be a number of 0 or more"));
                UplinkPace pace{rate->get<double>(), 0};
                if (const auto stall = r.json.find("stall_after"); stall != r.json.end()) {
                    if (!stall->is_number_integer() || stall->get<qint64>() <= 0)
                        return failure(QStringLiteral("stall_after must be a positive whole number"));
                    pace.stallAfterBytes = stall->get<qint64>();
                }
                return m_service.setUplink(pace, &error) ? done() : failure(error, 500);
            }
        }
        if (post && head == u"settings" && r.json.is_object()) {
            for (const char *key : {"hold_fulfilment", "fail_fulfilment"})
                if (r.json.contains(key) && r.json[key].is_boolean())
                    db.setSetting(QString::fromLatin1(key), r.json[key]);
            return done();
        }
        if (head == u"accounts") {
            if (get && !arg.isEmpty()) {
                const Json account = state.accountByEmail(arg);
                if (account.is_null())
                    return failure(QStringLiteral("no such account"), 404);
                return json(state.userInfo(account));
            }
            if (del && tail == u"devices") {
                const Json account = state.accountByEmail(arg);
                if (account.is_null())
                    return failure(QStringLiteral("no such account"), 404);
                db.run("DELETE FROM devices WHERE account_id = ?", {account["id"].get<qint64>()});
                return done();
            }
            if (post && r.json.is_object()) {
                Json fields = r.json;
                const QString email = textField(fields, "email").trimmed().toLower();
                if (email.isEmpty())
                    return failure(QStringLiteral("email is required"));
                fields.erase("email");
                Json account = state.accountByEmail(email);
                if (account.is_null()) {
                    const QString password = textField(fields, "password");
                    if (password.isEmpty())
                        return failure(QStringLiteral("a new account needs a password"));
                    state.createAccount(email, password);
                    account = state.accountByEmail(email);
                }
                QString error;
                if (!state.patchAccount(account["id"].get<qint64>(), fields, &error))
                    return failure(error);
                return json(state.userInfo(state.accountByEmail(email)));
            }
        }
        if (get && head == u"verify-code") {
            const QString email = r.query.queryItemValue(QStringLiteral("email")).toLower();
            QString type = r.query.queryItemValue(QStringLiteral("type"));
            const QString code = state.lastVerifyCode(email, type.isEmpty() ? QStringLiteral("register") : type);
            if (code.isEmpty())
                return failure(QStringLiteral("no code was sent"), 404);
            return json({{"code", toStd(code)}});
        }
        if (head == u"orders" && !arg.isEmpty()) {
            if (get) {
                const Json order = db.row("SELECT * FROM orders WHERE tradeno = ?", {arg});
                return order.is_null() ? failure(QStringLiteral("no such order"), 404) : json(order);
            }
            if (post && tail == u"pay")
                return m_service.api().payOrder(arg) ? done() : failure(QStringLiteral("not a pending order"), 409);
            if (post && tail == u"status")
                return m_service.api().setOrderStatus(arg, textField(r.json, "status"))
                           ? done()
                           : failure(QStringLiteral("no such order or status"));
        }
        if (get && head == u"orders") {
            return json(db.rows("SELECT * FROM orders ORDER BY created_at"));
        }
        if (post && head == u"intents" && tail == u"status" && r.json.is_object()) {
            const QString status = textField(r.json, "status");
            static const QStringList allowed = {QStringLiteral("pending"),   QStringLiteral("completed"),
                                                QStringLiteral("fulfilled"), QStringLiteral("cancelled"),
                                                QStringLiteral("refunded"),  QStringLiteral("blocked")};
            if (!status.isEmpty() && !allowed.contains(status))
                return failure(QStringLiteral("unknown intent status"));
            if (!status.isEmpty())
                db.run("UPDATE intents SET status = ? WHERE id = ?", {status, arg.toLongLong()});
            if (r.json.contains("needs_manual") && r.json["needs_manual"].is_boolean())
                db.run("UPDATE intents SET needs_manual = ? WHERE id = ?",
                       {qint64(r.json["needs_manual"].get<bool>()), arg.toLongLong()});
            if (r.json.contains("needs_balance_topup") && r.json["needs_balance_topup"].is_boolean())
                db.run("UPDATE intents SET needs_topup = ? WHERE id = ?",
                       {qint64(r.json["needs_balance_topup"].get<bool>()), arg.toLongLong()});
            if (r.json.contains("balance_deficit_fen") && r.json["balance_deficit_fen"].is_number_integer())
                db.run("UPDATE intents SET deficit_fen = ? WHERE id = ?",
                       {r.json["balance_deficit_fen"].get<qint64>(), arg.toLongLong()});
            return done();
        }
        if (head == u"purchases" && !arg.isEmpty()) {
            if (get) {
                Json row = db.row("SELECT idem_key, account_id, status, code, message, response, charges, created_at, "
                                  "updated_at FROM purchases WHERE idem_key = ?",
                                  {arg});
                return row.is_null() ? failure(QStringLiteral("no such purchase"), 404) : json(row);
            }
            if (post && r.json.is_object()) {
                // Puts a purchase into a state the client must recover from.
                const QString status = textField(r.json, "status");
                if (status != u"processing" && status != u"done" && status != u"closed" && status != u"cancelled")
                    return failure(QStringLiteral("unknown purchase status"));
                const qint64 when = state.nowS() - r.json.value("age_s", qint64(0));
                if (db.run("UPDATE purchases SET status = ?, updated_at = ? WHERE idem_key = ?", {status, when, arg})
                    == 0)
                    return failure(QStringLiteral("no such purchase"), 404);
                return done();
            }
        }
        if (head == u"downloads") {
            if (del) {
                db.setSetting(QStringLiteral("download_switches"), Json::object());
                return done();
            }
            if (post && r.json.is_object()) {
                Json switches = db.setting(QStringLiteral("download_switches"));
                if (!switches.is_object())
                    switches = Json::object();
                for (const char *key : {"etag", "last_modified", "accept_ranges"})
                    if (r.json.contains(key) && (r.json[key].is_null() || r.json[key].is_string()))
                        switches[key] = r.json[key];
                if (r.json.contains("range_as_full") && r.json["range_as_full"].is_boolean())
                    switches["range_as_full"] = r.json["range_as_full"];
                db.setSetting(QStringLiteral("download_switches"), switches);
                return done({{"downloads", switches}});
            }
        }
        if (post && head == u"release" && r.json.is_object()) {
            Json release = withImageFacts(r.json);
            const Json old = db.setting(QStringLiteral("release"));
            release["revision"] = (old.is_object() ? old.value("revision", qint64(0)) : qint64(0)) + 1;
            db.setSetting(QStringLiteral("release"), release);
            return done({{"revision", release["revision"]}});
        }
        if (post && head == u"messages" && r.json.is_object()) {
            const Json &m = r.json;
            db.run("INSERT INTO messages(title, content, level, is_pinned, is_force_popup, action_url, action_label, "
                   "expire_at, created_at) VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?)",
                   {textField(m, "title"), textField(m, "content"),
                    textField(m, "level").isEmpty() ? QStringLiteral("info") : textField(m, "level"),
                    qint64(m.value("is_pinned", false)), qint64(m.value("is_force_popup", false)),
                    textField(m, "action_url"), textField(m, "action_label"), m.value("expire_at", qint64(0)),
                    state.nowS()});
            const qint64 id = db.lastInsertId();
            return done({{"id", id}, {"revision", state.bumpCounter(QStringLiteral("app_messages_revision"), 1)}});
        }
        if (post && head == u"failover-policy" && r.json.is_object()) {
            Json overrides = db.setting(QStringLiteral("failover_policy_overrides"), Json::object());
            if (!overrides.is_object())
                overrides = Json::object();
            overrides.merge_patch(r.json);
            db.setSetting(QStringLiteral("failover_policy_overrides"), overrides);
            return done({{"revision", state.bumpCounter(QStringLiteral("failover_policy_revision"), 1)}});
        }
        if (head == u"subscription" && (del || (post && r.json.is_object()))) {
            // Generated lines in place of an account's fixed ones, for timing
            // an apply of a large subscription.
            Json generated = db.setting(QStringLiteral("generated_lines"), Json::object());
            if (!generated.is_object())
                generated = Json::object();
            Json generatedRules = db.setting(QStringLiteral("generated_rules"), Json::object());
            if (!generatedRules.is_object())
                generatedRules = Json::object();
            if (del) {
                db.setSetting(QStringLiteral("generated_lines"), Json::object());
                db.setSetting(QStringLiteral("generated_rules"), Json::object());
                return done();
            }
            const Json account = state.accountByEmail(textField(r.json, "email").trimmed().toLower());
            if (account.is_null())
                return failure(QStringLiteral("no such account"), 404);
            const auto proxies = r.json.find("proxies");
            if (proxies == r.json.end() || !proxies->is_number_integer() || proxies->get<qint64>() < 0
                || proxies->get<qint64>() > kMaxGeneratedLines)
                return failure(QStringLiteral("proxies must be a whole number from 0 to %1").arg(kMaxGeneratedLines));
            // Rules are optional: left out, the account keeps its fixed ones.
            const auto rules = r.json.find("rules");
            const qint64 ruleCount = rules == r.json.end() ? 0 : rules->is_number_integer() ? rules->get<qint64>() : -1;
            if (ruleCount < 0 || ruleCount > kMaxGeneratedRules)
                return failure(QStringLiteral("rules must be a whole number from 0 to %1").arg(kMaxGeneratedRules));
            const std::string id = std::to_string(account["id"].get<qint64>());
            if (proxies->get<qint64>() == 0)
                generated.erase(id);
            else
                generated[id] = proxies->get<qint64>();
            if (ruleCount == 0)
                generatedRules.erase(id);
            else
                generatedRules[id] = ruleCount;
            db.setSetting(QStringLiteral("generated_lines"), generated);
            db.setSetting(QStringLiteral("generated_rules"), generatedRules);
            return done({{"proxies", proxies->get<qint64>()}, {"rules", ruleCount}});
        }
        if (post && head == u"revisions" && arg == u"subscription") {
            const Json account = state.accountByEmail(textField(r.json, "email"));
            if (account.is_null())
                return failure(QStringLiteral("no such account"), 404);
            state.bumpSubscriptionRevision(account["id"].get<qint64>());
            return done({{"revision", state.accountById(account["id"].get<qint64>())["subscription_revision"]}});
        }
    } catch (const std::exception &e) {
        return failure(QString::fromUtf8(e.what()), 500);
    }
    return failure(QStringLiteral("unknown control request %1 %2").arg(r.method, r.path), 404);
}

} // namespace bw::service
