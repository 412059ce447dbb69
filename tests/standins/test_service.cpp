/*
 * Drives a Service end to end over its network ports and checks its replies, its request log and
 * the files it keeps. The fixture starts an in-process service over a temporary state directory
 * and talks to it two ways: signed client calls through ServiceClient, and plain calls to the
 * control port that patch accounts, script faults or flip switches. A test typically signs in,
 * sets up a situation by control calls, makes the client call under test, then compares the reply
 * with the account, the status endpoints or the last log line. Tokens, account state and fault
 * rules last from one call to the next within a test, so the order of calls matters. The last test
 * leaves the fixture aside and runs the service as a separate program.
 */
#include "service.h"
#include "service_client.h"

#include "platform/crypto.h"
#include "platform/gzip.h"
#include "platform/yaml.h"
#include "support/fake_clock.h"
#include "support/run_task.h"
#include "support/temp_app_root.h"
#include "support/build_paths.h"

#include <QDateTime>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QTimer>
#include <QUrl>

#include <cmath>

#include <gtest/gtest.h>

#include <memory>

using bw::Json;
using bw::service::Service;
using bw::service::ServiceOptions;
using bw::test::HttpReply;
using bw::test::ServiceClient;

namespace {

// Prefix of the client API paths. Control paths such as /faults and /accounts, and the checkout
// and chat pages, are used without it.
const QString kApi = QStringLiteral("/client-api/v1");

// Gives a test its own service, client and state directory, so nothing one test does to accounts,
// faults or the log reaches another.
class ServiceTest : public ::testing::Test
{
protected:
    // A failed assertion inside start() counts as a fatal failure of SetUp, and GoogleTest then
    // skips the test body, which would otherwise use a null client.
    void SetUp() override { start(); }

    // Also called by restart(). The state directory is the same path both times, so a second
    // service finds what the first one stored.
    void start()
    {
        ServiceOptions options;
        // Only the state directory is chosen here; the ports and the CA path are read back from
        // the service after it has started.
        options.stateDir = m_root.file(QStringLiteral("service"));
        m_service = std::make_unique<Service>(options);
        QString error;
        // Must succeed before the client is made, because the client is built from the port and CA
        // path of the running service.
        ASSERT_TRUE(m_service->start(&error)) << error.toStdString();
        m_client = std::make_unique<ServiceClient>(m_service->port(), m_service->caPath());
    }

    // Replaces the service and the client but keeps m_root. The new client holds no access token
    // of the old one, so a test has to sign in again afterwards.
    void restart()
    {
        m_client.reset();
        // Needed although start() assigns m_service anyway: the assignment would build the new
        // Service before destroying the old one, leaving two objects over one state directory for
        // a while.
        m_service.reset();
        start();
    }

    // Signs in as the demo account unless told otherwise. It returns the reply unchecked, so that
    // tests of refused logins can use it too.
    HttpReply signIn(const QString &email = QString::fromLatin1(bw::service::kDefaultDemoEmail),
                     const QString &password = QString::fromLatin1(bw::service::kDefaultDemoPassword))
    {
        HttpReply r = m_client->post(kApi + "/auth/login", {{"email", email.toStdString()},
                                                            {"password", password.toStdString()}});
        // Only a successful login carries tokens. After a refusal the tokens of the previous login
        // stay in place, and later calls go on using them.
        if (r.code() == 0) {
            m_client->accessToken = QString::fromStdString(r.data()["access_token"].get<std::string>());
            m_refreshToken = QString::fromStdString(r.data()["refresh_token"].get<std::string>());
        }
        return r;
    }

    // Sends an unsigned request to the control port, which is separate from the port the client
    // API is served on. Callers that depend on the change check the status for 200.
    HttpReply control(const QString &method, const QString &target, const Json &body = nullptr)
    {
        // A null body is sent as no body at all, while Json::object() is sent as "{}". The two
        // must not be swapped where an endpoint is tested for missing fields.
        return ServiceClient::plain(m_service->controlPort(), method, target,
                                    body.is_null() ? QByteArray() : QByteArray::fromStdString(body.dump()));
    }

    // Reads the request log afresh on each call and returns one object per request, oldest first,
    // so last() is the call just made.
    QList<Json> logLines() const
    {
        QFile f(m_service->requestLogPath());
        // EXPECT rather than ASSERT, since the ASSERT macros return without a value and do not
        // compile in a function that returns one.
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        QList<Json> lines;
        // The log holds one JSON object per line. Splitting text that ends in a newline leaves an
        // empty last piece, which is skipped because it would not parse.
        for (const QByteArray &line : f.readAll().split('\n'))
            if (!line.isEmpty())
                lines.append(Json::parse(line.toStdString()));
        return lines;
    }

    // Declared first so that it is destroyed last: members go in reverse order, the client before
    // the service and the service before the root its state lies under.
    bw::test::TempAppRoot m_root;
    std::unique_ptr<Service> m_service;
    std::unique_ptr<ServiceClient> m_client;
    // Refresh token from the last successful signIn(). Tests that refresh by hand decide for
    // themselves whether to store the new one here.
    QString m_refreshToken;
};

// Walks through the calls of a normal session and checks that they agree with one another, then
// looks at what the log kept of them.
TEST_F(ServiceTest, SignedSessionGetsInfoSubscriptionAndHeartbeat)
{
    ASSERT_EQ(signIn().code(), 0);

    const HttpReply info = m_client->get(kApi + "/user/info");
    ASSERT_EQ(info.status, 200);
    ASSERT_EQ(info.code(), 0) << info.body.toStdString();
    EXPECT_EQ(info.json["message"], "ok");
    const Json &user = info.data();
    // Fields that must be present whatever their value; the few whose values matter are compared
    // separately below.
    const char *keys[] = {"id", "email", "plan_name", "plan_type", "plan_expire", "transfer_used", "transfer_total",
                          "class", "has_bought", "account_status", "device_limit", "device_count",
                          "effective_device_count", "lan_share_total", "lan_share_self_count", "suspend_reason",
                          "invite_code", "invite_num", "payback_rate"};
    for (const char *key : keys)
        EXPECT_TRUE(user.contains(key)) << key;
    EXPECT_EQ(user["email"], bw::service::kDefaultDemoEmail);
    EXPECT_EQ(user["account_status"], "active");
    EXPECT_EQ(user["device_count"], 1);
    EXPECT_TRUE(info.json["meta"]["register_urls"].is_array());

    const HttpReply sub = m_client->get(kApi + "/subscription/clash-config");
    ASSERT_EQ(sub.code(), 0) << sub.body.toStdString();
    // The configuration arrives as YAML text inside a JSON string, so it has to be parsed a second
    // time before its proxies and groups can be counted.
    const auto doc = bw::yaml::parse(QByteArray::fromStdString(sub.data()["config"].get<std::string>()));
    ASSERT_TRUE(doc.hasValue());
    EXPECT_GE((*doc)["proxies"].size(), 30u);
    // Both flags start false and are only ever switched on, so one matching group and one matching
    // proxy are enough, wherever they stand in the lists.
    bool hongKongGroup = false, ssr = false;
    for (const Json &g : (*doc)["proxy-groups"])
        hongKongGroup = hongKongGroup || g["name"] == "🇭🇰 香港";
    for (const Json &p : (*doc)["proxies"])
        ssr = ssr || p["type"] == "ssr";
    EXPECT_TRUE(hongKongGroup);
    EXPECT_TRUE(ssr);
    EXPECT_EQ(sub.data()["subscription_info"]["total"], user["transfer_total"]);
    EXPECT_EQ(sub.json["meta"]["default_region"], "香港");
    // Kept for comparison with the heartbeat: both calls must report the same revision while
    // nothing has changed in between.
    const Json revision = sub.json["meta"]["subscription_revision"];
    EXPECT_TRUE(revision.is_number_integer());

    ServiceClient::Options lan;
    // The header announces a LAN count of 2, which the heartbeat must hand back as
    // lan_share_self_count.
    lan.extraHeaders = {{"X-Lan-Count", "2"}};
    const HttpReply beat = m_client->get(kApi + "/system/heartbeat", lan);
    ASSERT_EQ(beat.code(), 0) << beat.body.toStdString();
    EXPECT_EQ(beat.data()["subscription_revision"], revision);
    EXPECT_EQ(beat.data()["lan_share_self_count"], 2);
    for (const char *key : {"api_domains", "entry_server_ips", "default_region", "subscription_revision",
                            "failover_kill_switch", "failover_policy_revision", "app_messages_revision",
                            "smart_selection_allowed", "tier_preference", "sniffer_enabled",
                            "sniffer_override_destination", "proxy_to_line_id_map", "proxy_to_protocol_map",
                            "endpoint_catalog", "dl_catalog", "server_time"})
        EXPECT_TRUE(beat.json["meta"].contains(key)) << key;

    // The failover policy speaks of the same line ids as the heartbeat.
    const HttpReply policy = m_client->get(kApi + "/subscription/failover-policy");
    ASSERT_EQ(policy.code(), 0);
    EXPECT_EQ(policy.data()["scope"]["user_id"], user["id"]);
    // The heartbeat maps proxy names to numeric ids, but the policy uses the ids as JSON object
    // keys, which are strings. An id of 7 is therefore looked up as "7".
    for (const auto &[name, id] : beat.json["meta"]["proxy_to_line_id_map"].items())
        EXPECT_TRUE(policy.data()["by_line_id"].contains(std::to_string(id.get<int>()))) << name;

    // Every call is in the log with its verdict; no token or password is.
    QFile raw(m_service->requestLogPath());
    ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
    // Searched as raw text rather than by field, so a token or password would be found wherever in
    // the log it stood.
    const QByteArray text = raw.readAll();
    EXPECT_FALSE(text.contains(m_client->accessToken.toUtf8()));
    EXPECT_FALSE(text.contains(bw::service::kDefaultDemoPassword));
    const QList<Json> lines = logLines();
    // The five calls so far are login, user info, clash-config, heartbeat and failover-policy. It
    // is an ASSERT because index 3 is read below.
    ASSERT_EQ(lines.size(), 5);
    for (const Json &line : lines) {
        EXPECT_EQ(line["verdict"]["signature"], "ok");
        EXPECT_EQ(line["verdict"]["code"], 0);
    }
    // Index 3 is the heartbeat, the fourth call, which was made with the access token.
    EXPECT_EQ(lines[3]["verdict"]["auth"], "ok");
}

// Covers the ways a signature check can fail, the reuse of a nonce, and the one part of the
// request that the signature leaves out.
TEST_F(ServiceTest, RefusesRequestsThatAreNotSignedRight)
{
    struct Row
    {
        const char *name;
        ServiceClient::Options options;
        QString key;
        // Seconds added to the client's clock; 600 puts the request ten minutes ahead.
        qint64 shift;
        int code;
        // Expected signature verdict in the log. It separates cases the client sees under one
        // code: a wrong and an absent signature both answer 1010, but are logged as "bad" and
        // "missing".
        const char *verdict;
    };
    const QString key = m_client->signingKey;
    const Row rows[] = {
        {"one body byte changed", {.tamper = true}, key, 0, 1010, "bad"},
        {"another key", {}, QStringLiteral("A") + key.mid(1), 0, 1010, "bad"},
        {"no signature", {.sign = false}, key, 0, 1010, "missing"},
        {"clock ten minutes ahead", {}, key, 600, 1012, "skewed"},
    };
    const Json body = {{"email", "nobody@brindlewave.test"}, {"type", "register"}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        m_client->signingKey = row.key;
        m_client->clockShiftS = row.shift;
        const HttpReply r = m_client->post(kApi + "/auth/send-verify", body, row.options);
        // A refused signature is reported by the code in the envelope; the HTTP status stays 200.
        EXPECT_EQ(r.status, 200);
        EXPECT_EQ(r.code(), row.code);
        EXPECT_EQ(logLines().last()["verdict"]["signature"], row.verdict);
        // A client with a wrong clock needs the server's time to correct itself, so this refusal
        // has to carry it.
        if (row.code == 1012) {
            EXPECT_TRUE(r.json["meta"]["server_time"].is_number_integer());
        }
    }
    // The last row left the clock shifted. Without putting both values back, the calls below would
    // be refused for the wrong reason.
    m_client->signingKey = key;
    m_client->clockShiftS = 0;

    // A nonce is good once.
    ServiceClient::Options fixed;
    // Fixing the nonce makes two otherwise good requests share it. The first is accepted and the
    // second gets 1010, the code of a bad signature.
    fixed.nonce = QStringLiteral("00112233aabbccdd");
    EXPECT_EQ(m_client->get(kApi + "/system/app-config", fixed).code(), 0);
    EXPECT_EQ(m_client->get(kApi + "/system/app-config", fixed).code(), 1010);

    // The query is not part of what is signed.
    const HttpReply update = m_client->get(kApi + "/system/update-check?include_latest=1");
    EXPECT_EQ(update.code(), 0);
    // No release has been announced through the control port in this test, so there is nothing to
    // offer.
    EXPECT_EQ(update.data()["has_update"], false);
}

// Plays the client's side of token renewal: a call fails as expired, the refresh token buys a new
// pair, and the same call then succeeds.
TEST_F(ServiceTest, ExpiredTokenIsRefreshedAndTheCallReplayed)
{
    ASSERT_EQ(signIn().code(), 0);
    const QString oldAccess = m_client->accessToken;
    ASSERT_EQ(control("POST", "/faults", {{"path", (kApi + "/user/info").toStdString()},
                                         {"action", "expire_token"},
                                         {"times", 1}})
                  .status,
              200);

    EXPECT_EQ(m_client->get(kApi + "/user/info").code(), 1003);

    ServiceClient::Options anonymous;
    // The refresh call proves itself by the refresh token in its body, so it is sent without the
    // expired access token.
    anonymous.auth = false;
    const HttpReply refreshed =
        m_client->post(kApi + "/auth/refresh", {{"refresh_token", m_refreshToken.toStdString()}}, anonymous);
    ASSERT_EQ(refreshed.code(), 0);
    // Only the access token is taken over. m_refreshToken deliberately keeps the token just used,
    // so that the second refresh below presents a spent one.
    m_client->accessToken = QString::fromStdString(refreshed.data()["access_token"].get<std::string>());
    EXPECT_NE(m_client->accessToken, oldAccess);
    EXPECT_EQ(m_client->get(kApi + "/user/info").code(), 0);

    // Rotation: the used refresh token and the old access token are finished.
    EXPECT_EQ(m_client->post(kApi + "/auth/refresh", {{"refresh_token", m_refreshToken.toStdString()}}, anonymous)
                  .code(),
              1002);
    // Three codes tell three situations apart: 1003 for an expired token, 1002 for one that is no
    // longer valid, and 1001 for a call with no token.
    m_client->accessToken = oldAccess;
    EXPECT_EQ(m_client->get(kApi + "/user/info").code(), 1002);
    m_client->accessToken.clear();
    EXPECT_EQ(m_client->get(kApi + "/user/info").code(), 1001);
}

// Checks the token lifetimes by moving the clock instead of waiting. The service runs inside the
// test process, so overriding the installed clock reaches it.
TEST_F(ServiceTest, TokensExpireOnTheServiceClock)
{
    bw::test::FakeClock fake(bw::clock().nowMs());
    // Declared after the fake clock so that it is destroyed first, while the clock it points to
    // still exists.
    const bw::ScopedOverride useFake(bw::installedClock(), &fake);
    ASSERT_EQ(signIn().code(), 0);
    ServiceClient::Options anonymous;
    anonymous.auth = false;
    // Stores both new tokens after a success, because a refresh token works only once and the next
    // refresh must present its successor.
    const auto refresh = [&] {
        const HttpReply r =
            m_client->post(kApi + "/auth/refresh", {{"refresh_token", m_refreshToken.toStdString()}}, anonymous);
        if (r.code() == 0) {
            m_client->accessToken = QString::fromStdString(r.data()["access_token"].get<std::string>());
            m_refreshToken = QString::fromStdString(r.data()["refresh_token"].get<std::string>());
        }
        return r.code();
    };

    // Brackets the access token's lifetime: at 3599 seconds after login it still works, and at
    // 3601 it answers 1003.
    fake.advance(3599 * 1000);
    EXPECT_EQ(m_client->get(kApi + "/user/info").code(), 0);
    fake.advance(2 * 1000);
    EXPECT_EQ(m_client->get(kApi + "/user/info").code(), 1003);
    EXPECT_EQ(refresh(), 0);
    EXPECT_EQ(m_client->get(kApi + "/user/info").code(), 0);

    // The LL suffix matters: 31 * 86400 * 1000 is 2,678,400,000, more than a 32-bit int can hold.
    // The refresh token has run out by then, so the answer is 1002 and not a new pair.
    fake.advance(31LL * 86400 * 1000);
    EXPECT_EQ(refresh(), 1002);
}

TEST_F(ServiceTest, ShopCatalogueAndUpgradeQuoteChange)
{
    ASSERT_EQ(signIn().code(), 0);
    // Held by value, because the reply it comes from is a temporary that ends with this statement.
    const Json catalogue = m_client->get(kApi + "/shop/plans").data();
    std::vector<std::string> tabs;
    for (const Json &c : catalogue["categories"]) {
        tabs.push_back(c["key"]);
        for (const Json &p : c["plans"]) {
            EXPECT_TRUE(p["id"].is_number_integer());
            EXPECT_TRUE(p["name"].is_string());
            EXPECT_TRUE(p["price"].is_number());
        }
    }
    // Compared as a list, so the order of the categories counts as well as their names.
    EXPECT_EQ(tabs, (std::vector<std::string>{"personal", "enterprise_traffic", "enterprise_custom"}));
    EXPECT_DOUBLE_EQ(catalogue["user_summary"]["balance"].get<double>(), 50.0);
    EXPECT_TRUE(catalogue["balance_purchase_enabled"].get<bool>());

    const HttpReply quote = m_client->post(kApi + "/shop/custom-plan/quote", {{"seats", 12}});
    // Requires real booleans: a missing option would read as null and fail too.
    for (const char *key : {"balance", "direct", "split"})
        EXPECT_TRUE(quote.data()["payment_options"][key].is_boolean()) << key;

    const Json offer = m_client->get(kApi + "/shop/upgrade-info").data()["upgrade_plans"][0];
    // The amount is wrong on purpose. The service must refuse it and name the amount it would
    // charge instead.
    const Json wrong = {{"target_key", offer["key"]}, {"pay_type", "alipay"}, {"coupon", ""}, {"quoted_amount", 0.01}};
    const HttpReply changed = m_client->post(kApi + "/shop/prepare-upgrade", wrong);
    EXPECT_NE(changed.code(), 0);
    EXPECT_EQ(changed.data()["code"], "QUOTE_CHANGED");
    Json right = wrong;
    // Takes the amount from the refusal itself, as a client would after the price has moved, and
    // changes nothing else in the request.
    right["quoted_amount"] = changed.data()["actual_amount"];
    const HttpReply order = m_client->post(kApi + "/shop/prepare-upgrade", right);
    EXPECT_EQ(order.code(), 0);
    EXPECT_TRUE(order.data()["tradeno"].is_string());

    // Balance too low for a balance purchase: nothing charged, need_pay.
    const HttpReply poor = m_client->post(kApi + "/shop/purchase", {{"shop_id", 3}, {"coupon", ""}});
    EXPECT_EQ(poor.code(), 1021);
    EXPECT_EQ(poor.data()["need_pay"], true);
    EXPECT_EQ(m_client->post(kApi + "/shop/coupon-check", {{"coupon", "NOPE"}, {"shop_id", 3}}).code(), 1008);
    const HttpReply coupon = m_client->post(kApi + "/shop/coupon-check", {{"coupon", "HALF"}, {"shop_id", 3}});
    EXPECT_DOUBLE_EQ(coupon.data()["final_price"].get<double>(), 125.0);
}

// Covers a purchase that goes through although the client hears nothing. The client can ask for
// the outcome by its idempotency key, or send the same request again.
TEST_F(ServiceTest, PurchaseWhoseReplyWasDroppedIsFoundByItsKey)
{
    ASSERT_EQ(signIn().code(), 0);
    // 100000 fen are ¥1000.00, enough for the five-seat plan at 13500 fen.
    ASSERT_EQ(control("POST", "/accounts", {{"email", bw::service::kDefaultDemoEmail}, {"balance_fen", 100000}})
                  .status,
              200);
    const HttpReply quote = m_client->post(kApi + "/shop/custom-plan/quote", {{"seats", 5}});
    ASSERT_EQ(quote.code(), 0) << quote.body.toStdString();
    const Json purchase = {{"shop_id", quote.data()["shop_id"]},
                           {"coupon", ""},
                           {"transition_token", quote.data()["transition_token"]},
                           {"expected_amount_fen", quote.data()["price_fen"]},
                           {"idempotency_key", bw::crypto::randomHex(32).toStdString()}};
    const std::string key = purchase["idempotency_key"];
    control("POST", "/faults",
            {{"path", (kApi + "/shop/custom-plan/purchase").toStdString()}, {"action", "commit_drop"}, {"times", 1}});

    const HttpReply lost = m_client->post(kApi + "/shop/custom-plan/purchase", purchase);
    EXPECT_FALSE(lost.answered);
    EXPECT_EQ(logLines().last()["verdict"]["outcome"], "committed_dropped");

    const HttpReply status = m_client->get(kApi + "/shop/custom-plan/purchase-status/" + QString::fromStdString(key));
    ASSERT_EQ(status.code(), 0);
    EXPECT_EQ(status.data()["status"], "done");
    EXPECT_EQ(status.data()["response"]["plan_name"], "定制套餐 5 席");

    // Resubmitting the same key answers the same and charges nothing more.
    const HttpReply again = m_client->post(kApi + "/shop/custom-plan/purchase", purchase);
    EXPECT_EQ(again.code(), 0);
    EXPECT_EQ(again.data()["plan_name"], "定制套餐 5 席");
    const Json user = m_client->get(kApi + "/user/info").data();
    EXPECT_EQ(user["plan_type"], "ES");
    // 100000 - 13500 = 86500 fen, which is ¥865.00. Two charges would have left ¥730.00.
    EXPECT_DOUBLE_EQ(user["balance"].get<double>(), (100000 - 13500) / 100.0);

    Json changed = purchase;
    // The key belongs to the request it first came with; the same key with another body is refused
    // with 1007 and not treated as a resend.
    changed["coupon"] = "HALF";
    EXPECT_EQ(m_client->post(kApi + "/shop/custom-plan/purchase", changed).code(), 1007);
    EXPECT_EQ(m_client->get(kApi + "/shop/custom-plan/purchase-status/" + bw::crypto::randomHex(32))
                  .data()["status"],
              "not_found");
}

// A gateway that gives up after the service charged hides the charge; the
// key is what keeps a resend of the same request from charging again.
TEST_F(ServiceTest, BalanceChargesWithAKeyAreMadeOnceWhateverTheClientHeard)
{
    ASSERT_EQ(signIn().code(), 0);
    ASSERT_EQ(control("POST", "/accounts",
                      {{"email", bw::service::kDefaultDemoEmail}, {"plan_type", "ES"}, {"seats", 10}, {"balance_fen", 1000000}})
                  .status,
              200);
    // The API gives the balance in yuan as a floating-point number. Rounding brings back the exact
    // fen: 19.99 * 100 comes out just under 1999, and cutting off the fraction would lose a fen.
    const auto balanceFen = [this] {
        return std::llround(m_client->get(kApi + "/user/info").data()["balance"].get<double>() * 100);
    };
    // Previewed before any charge, for the ten-seat plan as it stands now.
    const Json preview = m_client->post(kApi + "/shop/custom-plan/upgrade-preview", Json::object()).data();
    const qint64 topup = preview["topup_fen"].get<qint64>();
    struct Charge
    {
        QString path;
        Json body;
        qint64 fen;
    };
    // The seat upgrade comes first because its top-up was worked out for the current plan; the
    // ordinary purchase after it would put another plan in place.
    const Charge charges[] = {
        {kApi + "/shop/custom-plan/upgrade-purchase", {{"seats", 11}, {"expected_amount_fen", topup}}, topup},
        {kApi + "/shop/purchase", {{"shop_id", 1}, {"coupon", ""}}, 1500},
    };
    for (const Charge &c : charges) {
        SCOPED_TRACE(c.path.toStdString());
        const qint64 before = balanceFen();
        Json body = c.body;
        // One key for each charge, set once and shared by the hidden request and its resend.
        body["idempotency_key"] = bw::crypto::randomHex(32).toStdString();
        // The service commits the charge and then answers with a gateway's error page, so the
        // client sees a 504 while the log records code 0.
        control("POST", "/faults", {{"path", c.path.toStdString()}, {"action", "commit_gateway"}, {"times", 1}});
        const HttpReply hidden = m_client->post(c.path, body);
        EXPECT_EQ(hidden.status, 504);
        EXPECT_TRUE(hidden.body.contains("<h1>504 Gateway Time-out</h1>")) << hidden.body.toStdString();
        EXPECT_EQ(logLines().last()["verdict"]["outcome"], "committed_gateway");
        EXPECT_EQ(logLines().last()["verdict"]["code"], 0) << "the charge behind the gateway went through";
        EXPECT_EQ(balanceFen(), before - c.fen);

        EXPECT_EQ(m_client->post(c.path, body).code(), 0) << "a resend gets the first answer";
        EXPECT_EQ(balanceFen(), before - c.fen) << "and is not charged again";
        Json other = body;
        // Changes a field of the request while the key stays the same. The field name is taken
        // from c.body, which has no idempotency key, so the key itself can't be the one changed.
        other[c.body.begin().key()] = 2;
        EXPECT_EQ(m_client->post(c.path, other).code(), 1007);
    }
    // Without a key every request is a charge of its own, as before keys.
    const qint64 before = balanceFen();
    EXPECT_EQ(m_client->post(kApi + "/shop/purchase", {{"shop_id", 1}, {"coupon", ""}}).code(), 0);
    EXPECT_EQ(m_client->post(kApi + "/shop/purchase", {{"shop_id", 1}, {"coupon", ""}}).code(), 0);
    EXPECT_EQ(balanceFen(), before - 3000);
    // A key that is present but malformed is refused with 1014 and is not treated as if there were
    // none.
    EXPECT_EQ(m_client->post(kApi + "/shop/purchase", {{"shop_id", 1}, {"coupon", ""}, {"idempotency_key", "x"}}).code(),
              1014);
}

// The seat sheet labels the target's price yearly, takes off what is left of the running plan,
// and sets the days left beside the account's own "剩余 N 天", which counts whole days. Paid, the
// plan runs a year from then.
TEST_F(ServiceTest, SeatUpgradePreviewSpeaksOfAYearAndWholeDays)
{
    ASSERT_EQ(signIn().code(), 0);
    // 299 and a half days from now. The half day keeps the count of whole days at 299 however long
    // the calls in between take.
    const qint64 expire = QDateTime::currentSecsSinceEpoch() + 299 * 86400 + 43200;
    ASSERT_EQ(control("POST", "/accounts",
                      {{"email", bw::service::kDefaultDemoEmail},
                       {"plan_type", "ES"},
                       {"seats", 10},
                       {"plan_expire", expire}})
                  .status,
              200);
    const Json preview = m_client->post(kApi + "/shop/custom-plan/upgrade-preview", Json::object()).data();
    EXPECT_EQ(preview["remaining_days"], 299);
    EXPECT_EQ(preview["target"]["price_text"], "¥3212.00/年");
    // The credit comes to ¥8.00 for each of the 299 whole days; the half day earns nothing.
    // ¥3212.00 less ¥2392.00 leaves the top-up of ¥820.00.
    EXPECT_EQ(preview["credit_text"], "¥2392.00");
    EXPECT_EQ(preview["topup_text"], "¥820.00");
    // Patches the balance alone; plan, seats and expiry stay as set above. ¥1000.00 less the
    // top-up of ¥820.00 gives the ¥180.00 checked below.
    ASSERT_EQ(control("POST", "/accounts", {{"email", bw::service::kDefaultDemoEmail}, {"balance_fen", 100000}}).status,
              200);
    const HttpReply paid = m_client->post(kApi + "/shop/custom-plan/upgrade-purchase",
                                          {{"seats", 11}, {"expected_amount_fen", preview["topup_fen"]}});
    ASSERT_EQ(paid.code(), 0) << paid.body.toStdString();
    const Json info = m_client->get(kApi + "/user/info").data();
    EXPECT_EQ(info["balance"], 180.0);
    // This test runs on the real clock, so the new expiry gets a minute of tolerance. It counts
    // from the payment and not from the old expiry.
    EXPECT_NEAR(info["plan_expire"].get<double>(), QDateTime::currentSecsSinceEpoch() + 365 * 86400, 60);
}

// The credit counts whole days left: a preview a second before one of them runs
// out and the purchase a second after it agree on the price. A preview past its
// time to live, or of a plan that changed since, no longer holds.
TEST_F(ServiceTest, ASeatPurchasePaysWhatItsPreviewQuoted)
{
    // Cut to a whole second, because expiry times are set in whole seconds and the first row
    // depends on a margin of exactly one.
    bw::test::FakeClock fake(bw::clock().nowMs() / 1000 * 1000);
    const bw::ScopedOverride useFake(bw::installedClock(), &fake);
    ASSERT_EQ(signIn().code(), 0);
    struct Row
    {
        const char *name;
        // Seconds that pass between the preview and the purchase.
        qint64 laterS;
        // Seconds by which the plan's expiry is moved after the preview; 0 leaves the plan alone.
        qint64 expiryMovedS;
        int code;
    };
    const Row rows[] = {
        {"across the day's end", 2, 0, 0},
        {"past the quote's life", 601, 0, 1013},
        {"of a plan renewed since", 2, 5 * 86400, 1013},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // One second more than 100 days. Two seconds later 100 days less one second are left,
        // which is 99 whole days, so a price worked out afresh would differ from the preview's.
        const qint64 expire = fake.nowMs() / 1000 + 100 * 86400 + 1;
        // Sets plan, seats, expiry and balance anew for each row, since the successful purchase in
        // the first row has changed them.
        ASSERT_EQ(control("POST", "/accounts",
                          {{"email", bw::service::kDefaultDemoEmail}, {"plan_type", "ES"}, {"seats", 10},
                           {"plan_expire", expire}, {"balance_fen", 1000000}})
                      .status,
                  200);
        const Json preview = m_client->post(kApi + "/shop/custom-plan/upgrade-preview", Json::object()).data();
        ASSERT_EQ(preview["remaining_days"], 100);
        fake.advance(row.laterS * 1000);
        if (row.expiryMovedS != 0)
            ASSERT_EQ(control("POST", "/accounts",
                              {{"email", bw::service::kDefaultDemoEmail}, {"plan_expire", expire + row.expiryMovedS}})
                          .status,
                      200);
        const HttpReply paid = m_client->post(kApi + "/shop/custom-plan/upgrade-purchase",
                                              {{"seats", 11}, {"expected_amount_fen", preview["topup_fen"]}});
        EXPECT_EQ(paid.code(), row.code) << paid.body.toStdString();
        const double balance = m_client->get(kApi + "/user/info").data()["balance"].get<double>();
        // A refused purchase must leave the full 1000000 fen; an accepted one takes exactly the
        // previewed top-up.
        EXPECT_EQ(std::llround(balance * 100), row.code == 0 ? 1000000 - preview["topup_fen"].get<qint64>() : 1000000);
    }
}

// The upgrade's credit is what is left of the plan to the second: the offer and
// the order a second later agree on the amount however the credit fell between.
TEST_F(ServiceTest, AnUpgradeOrderPaysWhatItsOfferQuoted)
{
    // Starts on a whole second so that the ten days set below are exact when the offer is made.
    bw::test::FakeClock fake(bw::clock().nowMs() / 1000 * 1000);
    const bw::ScopedOverride useFake(bw::installedClock(), &fake);
    ASSERT_EQ(signIn().code(), 0);
    // Ten days of a ¥15 month are worth ¥5.00 exactly, a second less ¥4.99.
    ASSERT_EQ(control("POST", "/accounts",
                      {{"email", bw::service::kDefaultDemoEmail}, {"plan_type", "P"}, {"class", 2},
                       {"plan_expire", fake.nowMs() / 1000 + 10 * 86400}})
                  .status,
              200);
    const Json offer = m_client->get(kApi + "/shop/upgrade-info").data()["upgrade_plans"][0];
    ASSERT_EQ(offer["upgrade_amount"], 20.0) << offer.dump();
    // One second on, a credit worked out afresh would be ¥4.99 and the amount ¥20.01. The order
    // must still go through at the quoted ¥20.00.
    fake.advance(1000);
    const HttpReply order = m_client->post(
        kApi + "/shop/prepare-upgrade",
        {{"target_key", offer["key"]}, {"pay_type", "alipay"}, {"coupon", ""}, {"quoted_amount", offer["upgrade_amount"]}});
    ASSERT_EQ(order.code(), 0) << order.body.toStdString();
    EXPECT_EQ(order.data()["amount"], 20.0);
}

// Follows an order from pending to fulfilled through the web page a customer pays on, then checks
// that the plan has reached the account.
TEST_F(ServiceTest, PaidCheckoutPageFulfilsTheOrder)
{
    ASSERT_EQ(signIn().code(), 0);
    const HttpReply order = m_client->post(kApi + "/shop/prepare-order",
                                           {{"shop_id", 1}, {"pay_type", "alipay"}, {"coupon", ""}});
    ASSERT_EQ(order.code(), 0) << order.body.toStdString();
    // The trade number leads to the order's status in the client API, while the checkout path
    // leads to the page. Both come from the same order.
    const QString tradeno = QString::fromStdString(order.data()["tradeno"].get<std::string>());
    const QString checkout = QString::fromStdString(order.data()["checkout_path"].get<std::string>());
    const QString statusPath = kApi + "/shop/order-status/" + tradeno;
    EXPECT_EQ(m_client->get(statusPath).data()["status"], "pending_payment");

    const HttpReply pageReply = m_client->page("GET", checkout);
    EXPECT_EQ(pageReply.status, 200);
    EXPECT_TRUE(pageReply.body.contains(">pay</button>"));
    EXPECT_TRUE(pageReply.body.contains(">cancel</button>"));

    // Paying on the page is enough to fulfil the order; no further client call is needed before
    // the status changes.
    EXPECT_EQ(m_client->page("POST", checkout + "/pay").status, 200);
    EXPECT_EQ(m_client->get(statusPath).data()["status"], "fulfilled");
    EXPECT_EQ(m_client->get(kApi + "/user/info").data()["plan_name"], "月付基础");
    // A paid order cannot be paid or cancelled again.
    EXPECT_EQ(m_client->page("POST", checkout + "/cancel").status, 409);
}

TEST_F(ServiceTest, LoginRefusalsCarryTheirCodes)
{
    const std::string email = bw::service::kDefaultDemoEmail;
    struct Row
    {
        const char *name;
        // Account fields set before the login. They stay set for the rows after it.
        Json patch;
        QString password;
        int code;
    };
    // The order of the rows matters, because patches add up on one account: the third row sets the
    // status back to active after the second disabled it, and the fourth clears the two-step code
    // of the third.
    const Row rows[] = {
        {"wrong password", Json::object(), QStringLiteral("not-it"), 1015},
        {"disabled", {{"status", "disabled"}}, QString::fromLatin1(bw::service::kDefaultDemoPassword), 1005},
        {"two-step code needed", {{"status", "active"}, {"two_step_code", "424242"}},
         QString::fromLatin1(bw::service::kDefaultDemoPassword), 1011},
        {"device limit", {{"two_step_code", ""}, {"device_limit", 1}},
         QString::fromLatin1(bw::service::kDefaultDemoPassword), 1004},
    };
    // Another device is already signed in, so the limit of one is reached.
    ServiceClient::Options other;
    // A different fingerprint makes this login count as a second device. It has to come before the
    // loop, while the account still accepts a plain password.
    other.extraHeaders = {{"X-Device-Fingerprint", QByteArray(64, 'b')}};
    ASSERT_EQ(m_client
                  ->post(kApi + "/auth/login",
                         {{"email", email}, {"password", bw::service::kDefaultDemoPassword}}, other)
                  .code(),
              0);
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        Json patch = row.patch;
        // The control endpoint finds the account by its email, so the address is added to each
        // patch.
        patch["email"] = email;
        ASSERT_EQ(control("POST", "/accounts", patch).status, 200);
        EXPECT_EQ(signIn(QString::fromStdString(email), row.password).code(), row.code);
    }
    // Lifts the limit left by the last row and asks for a two-step code again, so that the login
    // below depends on the code alone.
    control("POST", "/accounts", {{"email", email}, {"device_limit", 5}, {"two_step_code", "424242"}});
    const HttpReply withCode = m_client->post(kApi + "/auth/login", {{"email", email},
                                                                     {"password", bw::service::kDefaultDemoPassword},
                                                                     {"ga_code", "424242"}});
    EXPECT_EQ(withCode.code(), 0);
}

// Registers an account with an emailed code, restarts the service over the same directory, and
// checks that both the account and the certificate authority are still there.
TEST_F(ServiceTest, RegisteredAccountSurvivesARestart)
{
    const std::string email = "new.user@brindlewave.test";
    ASSERT_EQ(m_client->post(kApi + "/auth/send-verify", {{"email", email}, {"type", "register"}}).code(), 0);
    // No mail is read here; the control port tells which code was issued for this address and
    // purpose.
    const HttpReply code = control("GET", QStringLiteral("/verify-code?email=%1&type=register")
                                              .arg(QString::fromStdString(email)));
    ASSERT_EQ(code.status, 200);
    // Complete except for the code, which is wrong. The refusal must not spend the real code,
    // since the next attempt succeeds with it.
    const Json registration = {{"email", email},
                               {"password", "secret-123"},
                               {"invite_code", "DEMO2026"},
                               {"email_code", "000000"}};
    EXPECT_EQ(m_client->post(kApi + "/auth/register", registration).code(), 1017);
    Json right = registration;
    right["email_code"] = code.json["code"];
    ASSERT_EQ(m_client->post(kApi + "/auth/register", right).code(), 0);
    // The code is used up.
    EXPECT_EQ(m_client->post(kApi + "/auth/register", right).code(), 1016);

    QFile ca(m_service->caPath());
    ASSERT_TRUE(ca.open(QIODevice::ReadOnly));
    // Read into memory before the restart, to be compared byte by byte with what the new service
    // presents. A client that trusts the old authority must be able to go on connecting.
    const QByteArray caBefore = ca.readAll();
    restart();
    QFile caAgain(m_service->caPath());
    ASSERT_TRUE(caAgain.open(QIODevice::ReadOnly));
    EXPECT_EQ(caAgain.readAll(), caBefore);

    ASSERT_EQ(signIn(QString::fromStdString(email), QStringLiteral("secret-123")).code(), 0);
    const Json user = m_client->get(kApi + "/user/info").data();
    EXPECT_EQ(user["plan_type"], "A");
    // The inviter has one invitation fewer left; a limit below what was sent
    // leaves none, never a negative count.
    ASSERT_EQ(signIn().code(), 0);
    EXPECT_EQ(m_client->get(kApi + "/user/info").data()["invite_num"], 4);
    ASSERT_EQ(control("POST", "/accounts", {{"email", bw::service::kDefaultDemoEmail}, {"invite_limit", 0}}).status,
              200);
    EXPECT_EQ(m_client->get(kApi + "/user/info").data()["invite_num"], 0);
}

TEST_F(ServiceTest, ScriptedFaultsShapeTheReply)
{
    struct Row
    {
        const char *name;
        Json fault;
        int status;
        // Whether the body should parse into a JSON object. The gateway page and the cut JSON must
        // not, although both do get an answer.
        bool envelope;
        const char *contains;
    };
    // The last row must stay last: its rule lets one call pass and acts on the next, and the
    // checks after the loop make that next call.
    const Row rows[] = {
        {"gateway page", {{"action", "gateway_html"}, {"http_status", 502}}, 502, false, "<h1>502 Bad Gateway</h1>"},
        {"broken JSON", {{"action", "malformed_json"}}, 200, false, "{\"code\":0"},
        {"scripted code", {{"action", "code"}, {"code", 1009}, {"message", "busy"}}, 200, true, "busy"},
        {"second call only", {{"action", "code"}, {"code", 1013}, {"skip", 1}, {"times", 1}}, 200, true, "\"code\":0"},
    };
    const QString path = kApi + "/system/app-config";
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // Clears the rules at the start of a round rather than at its end, so that the last row's
        // rule is still in place after the loop.
        control("DELETE", "/faults");
        Json fault = row.fault;
        fault["path"] = path.toStdString();
        ASSERT_EQ(control("POST", "/faults", fault).status, 200);
        const HttpReply r = m_client->get(path);
        ASSERT_TRUE(r.answered);
        EXPECT_EQ(r.status, row.status);
        EXPECT_EQ(r.json.is_object(), row.envelope);
        EXPECT_TRUE(r.body.contains(row.contains)) << r.body.toStdString();
    }
    // The rule of the last row fires on the second call and then never again.
    EXPECT_EQ(m_client->get(path).code(), 1013);
    EXPECT_EQ(m_client->get(path).code(), 0);

    control("DELETE", "/faults");
    // Both rules fit the same call. The hang takes the first one, and once its single use is spent
    // the next call gets the 30 ms delay.
    control("POST", "/faults", Json::array({{{"path", (kApi + "/system/*").toStdString()}, {"action", "hang"},
                                             {"method", "GET"}, {"times", 1}},
                                            {{"path", path.toStdString()}, {"delay_ms", 30}}}));
    ServiceClient::Options brief;
    // The hung call gets no reply, so the client gives up after 300 ms instead of its usual wait.
    brief.waitMs = 300;
    EXPECT_FALSE(m_client->get(path, brief).answered);
    EXPECT_EQ(logLines().last()["verdict"]["outcome"], "hung");
    const HttpReply late = m_client->get(path);
    EXPECT_EQ(late.code(), 0);
    EXPECT_EQ(logLines().last()["verdict"]["delay_ms"], 30);

    control("DELETE", "/faults");
    control("POST", "/faults", {{"path", path.toStdString()}, {"action", "slow"}, {"rate_kbps", 1}});
    // The slow reply still arrives whole; only the log shows that it was sent piecemeal.
    EXPECT_EQ(m_client->get(path).code(), 0);
    EXPECT_EQ(logLines().last()["verdict"]["outcome"], "trickled");

    // Rules that make no sense are refused when they are posted: an unknown action, a rate of
    // zero, and a header value whose line break would start a second header.
    EXPECT_EQ(control("POST", "/faults", {{"action", "explode"}}).status, 400);
    EXPECT_EQ(control("POST", "/faults", {{"action", "slow"}, {"rate_bps", 0}}).status, 400);
    EXPECT_EQ(control("POST", "/faults", {{"action", "raw"}, {"headers", {{"X-A", "b\r\nX-B: c"}}}}).status, 400);

    control("DELETE", "/faults");
    control("POST", "/faults", {{"path", path.toStdString()},
                                {"action", "raw"},
                                {"http_status", 302},
                                {"headers", {{"Location", "https://portal.brindlewave.test/login"}}}});
    // The client reports the redirect itself and does not follow it, so status and target can be
    // checked.
    const HttpReply redirect = m_client->get(path);
    EXPECT_EQ(redirect.status, 302);
    EXPECT_EQ(redirect.header("Location"), "https://portal.brindlewave.test/login");
}

// Pays an order in two parts and checks that it stays pending after the first and is fulfilled by
// the second.
TEST_F(ServiceTest, SplitPaymentIsFulfilledByItsLastChunk)
{
    ASSERT_EQ(signIn().code(), 0);
    const HttpReply split =
        m_client->post(kApi + "/shop/prepare-split", {{"shop_id", 4}, {"pay_type", "wxpay"}, {"coupon", ""}});
    ASSERT_EQ(split.code(), 0) << split.body.toStdString();
    const qint64 id = split.data()["intent_id"];
    EXPECT_EQ(split.data()["chunk_count"], 2);
    const std::string first = split.data()["next_chunk"]["tradeno"];
    EXPECT_EQ(m_client->get(kApi + "/shop/pending-intent").data()["intent"]["intent_id"], id);

    const QString status = kApi + "/shop/intent-status/" + QString::number(id);
    // The first part is paid through the control port and the second through its checkout page, so
    // both ways of paying are covered.
    ASSERT_EQ(control("POST", QStringLiteral("/orders/%1/pay").arg(QString::fromStdString(first))).status, 200);
    const Json half = m_client->get(status).data();
    EXPECT_EQ(half["paid_count"], 1);
    EXPECT_EQ(half["status"], "pending");
    EXPECT_DOUBLE_EQ(half["remaining_amount"].get<double>(), 289.0);
    // Once something is paid the intent can no longer be cancelled.
    EXPECT_EQ(m_client->post(kApi + "/shop/intent-cancel/" + QString::number(id), Json::object()).code(), 1022);

    const HttpReply next = m_client->post(kApi + "/shop/intent-next-chunk/" + QString::number(id), Json::object());
    ASSERT_EQ(next.code(), 0);
    const std::string second = next.data()["next_chunk"]["tradeno"];
    EXPECT_NE(second, first);
    // The second part asks for exactly the ¥289.00 still open after the first.
    EXPECT_DOUBLE_EQ(next.data()["next_chunk"]["amount"].get<double>(), 289.0);
    EXPECT_EQ(m_client->page("POST", QString::fromStdString(next.data()["checkout_path"].get<std::string>()) + "/pay")
                  .status,
              200);

    EXPECT_EQ(m_client->get(status).data()["status"], "fulfilled");
    EXPECT_EQ(m_client->get(kApi + "/shop/pending-intent").data()["has_pending"], false);
    EXPECT_EQ(m_client->get(kApi + "/user/info").data()["plan_name"], "年付尊享");
}

// Checks how the service answers a purchase it will not make, and what it then remembers under the
// purchase's key.
TEST_F(ServiceTest, CustomPurchaseRefusalsAreFinalAndRecorded)
{
    ASSERT_EQ(signIn().code(), 0);
    const HttpReply quote = m_client->post(kApi + "/shop/custom-plan/quote", {{"shop_id", 1002}});
    ASSERT_EQ(quote.code(), 0);
    EXPECT_EQ(quote.data()["transition_type"], "new_purchase");
    const qint64 price = quote.data()["price_fen"];
    // The checks below build on this price: 5999 is a wrong amount, a balance of 100 is too low,
    // and 100000 is plenty.
    ASSERT_EQ(price, 6000);
    // Makes a new idempotency key on every call, so the attempts do not meet each other's recorded
    // results. To send one request twice, or to look up its key, the result has to be kept.
    const auto body = [&](qint64 expected) {
        return Json{{"shop_id", 1002},
                    {"coupon", ""},
                    {"transition_token", quote.data()["transition_token"]},
                    {"expected_amount_fen", expected},
                    {"idempotency_key", bw::crypto::randomHex(32).toStdString()}};
    };
    const QString purchase = kApi + "/shop/custom-plan/purchase";

    // One fen under the quote is enough for a refusal. The demo account starts with ¥50.00, less
    // than the ¥60.00 price, yet the answer is 1013 and not 1006: the wrong amount is reported
    // ahead of the short balance.
    const HttpReply changed = m_client->post(purchase, body(price - 1));
    EXPECT_EQ(changed.code(), 1013);
    EXPECT_EQ(changed.data()["terminal_persisted"], true);

    // One yuan against a price of ¥60.00.
    control("POST", "/accounts", {{"email", bw::service::kDefaultDemoEmail}, {"balance_fen", 100}});
    const Json poor = body(price);
    const HttpReply short_ = m_client->post(purchase, poor);
    EXPECT_EQ(short_.code(), 1006);
    EXPECT_EQ(short_.data()["need_pay"], true);
    const QString poorKey = QString::fromStdString(poor["idempotency_key"].get<std::string>());
    // The refused attempt is on record as closed, so asking by its key gives an outcome instead of
    // "not_found".
    EXPECT_EQ(m_client->get(kApi + "/shop/custom-plan/purchase-status/" + poorKey).data()["status"], "closed");

    // A key cancelled before it arrived can no longer charge.
    control("POST", "/accounts", {{"email", bw::service::kDefaultDemoEmail}, {"balance_fen", 100000}});
    const Json late = body(price);
    const QString lateKey = QString::fromStdString(late["idempotency_key"].get<std::string>());
    EXPECT_EQ(m_client->post(kApi + "/shop/custom-plan/purchase-cancel/" + lateKey, Json::object())
                  .data()["status"],
              "cancelled");
    EXPECT_EQ(m_client->post(purchase, late).code(), 1006);
    // The full ¥1000.00 is still there, so the cancelled key has charged nothing.
    EXPECT_DOUBLE_EQ(m_client->get(kApi + "/user/info").data()["balance"].get<double>(), 1000.0);

    // A purchase the server still works on answers 1009, and goes stale with age.
    const Json good = body(price);
    const QString goodKey = QString::fromStdString(good["idempotency_key"].get<std::string>());
    ASSERT_EQ(m_client->post(purchase, good).code(), 0);
    // A cancel that comes after the purchase changes nothing and reports what already happened.
    EXPECT_EQ(m_client->post(kApi + "/shop/custom-plan/purchase-cancel/" + goodKey, Json::object())
                  .data()["status"],
              "done");
    // Sets the finished purchase back by control, which stands for a server still at work without
    // the test having to catch one in the act.
    control("POST", "/purchases/" + goodKey, {{"status", "processing"}});
    EXPECT_EQ(m_client->post(purchase, good).code(), 1009);
    // With an age of 700 seconds the same record counts as stale, and the client is told it may
    // send the key again.
    control("POST", "/purchases/" + goodKey, {{"status", "processing"}, {"age_s", 700}});
    const Json stale = m_client->get(kApi + "/shop/custom-plan/purchase-status/" + goodKey).data();
    EXPECT_EQ(stale["status"], "stale");
    EXPECT_EQ(stale["can_retry_same_key"], true);
}

// Sends a diagnostic report and a packed log bundle, then checks what was stored on disk and what
// the request log kept.
TEST_F(ServiceTest, UploadsAreKeptOnDisk)
{
    // Sent before signing in: a report needs no account, unlike the log upload below.
    const HttpReply report = m_client->post(kApi + "/system/diagnostic-report",
                                            {{"created_at", "2026-01-01T00:00:00.000Z"},
                                             {"platform", "macos"},
                                             {"items", Json::array()}});
    ASSERT_EQ(report.code(), 0);
    EXPECT_TRUE(QString::fromStdString(report.data()["report_id"].get<std::string>()).startsWith(u"RPT-"));

    ASSERT_EQ(signIn().code(), 0);
    const QByteArray bundle = "=== runtime.log ===\n[2026-01-01 00:00:00] [INFO] [APP] started\n";
    const auto packed = bw::gzipCompress(bundle);
    ASSERT_TRUE(packed.hasValue());
    const HttpReply upload = m_client->post(kApi + "/support/upload-log",
                                            {{"schema_version", 2},
                                             {"snapshot", Json::object()},
                                             {"log_data", packed->toBase64().toStdString()},
                                             {"content_encoding", "gzip"}});
    ASSERT_EQ(upload.code(), 0) << upload.body.toStdString();
    const QString logId = QString::fromStdString(upload.data()["log_id"].get<std::string>());
    EXPECT_TRUE(logId.startsWith(u"LOG-"));
    // The file is named after the id the client was given, and it holds the unpacked text rather
    // than the gzip data that was sent.
    QFile kept(m_service->options().stateDir + "/uploads/logs/" + logId + ".log");
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), bundle);
    // Neither the group nor others may read the kept log; the masked permissions must come out
    // empty.
    EXPECT_EQ(kept.permissions() & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());
    // The request log records a body for this call, but the packed data must not appear in it.
    EXPECT_EQ(logLines().last()["body"].get<std::string>().find("H4sI"), std::string::npos);

    ServiceClient::Options anonymous;
    anonymous.auth = false;
    EXPECT_EQ(m_client->post(kApi + "/support/upload-log", {{"log_data", "x"}}, anonymous).code(), 1001);
}

// A slow uplink is a setting of the service, not of one listener: a pace is
// checked, carries the requests of later connections, outlives a change of
// certificate (which listens anew), and goes with DELETE.
TEST_F(ServiceTest, AnUplinkPaceCarriesLaterConnectionsUntilItIsCleared)
{
    for (const Json &bad : {Json::object(), Json{{"rate_bps", -1}}, Json{{"rate_bps", "fast"}},
                            Json{{"rate_bps", 1000}, {"stall_after", 0}},
                            Json{{"rate_bps", 1000}, {"stall_after", 1.5}}}) {
        SCOPED_TRACE(bad.dump());
        EXPECT_EQ(control("POST", "/uplink", bad).status, 400);
    }
    // Asks the service afresh on every use, so each check sees the state of that moment.
    const auto uplink = [&] { return Json::parse(control("GET", "/uplink").body.toStdString()); };
    // The refused settings above must have left no pace behind.
    EXPECT_TRUE(uplink()["pace"].is_null());

    // A megabyte a second: a login goes in a few slices.
    ASSERT_EQ(control("POST", "/uplink", {{"rate_bps", 1000000}}).status, 200);
    ASSERT_EQ(signIn().code(), 0);
    ASSERT_EQ(uplink()["connections"].size(), 1u);
    EXPECT_GT(uplink()["connections"][0]["read"].get<qint64>(), 0);
    // -1 marks a connection that has not stalled; no stall_after was set.
    EXPECT_EQ(uplink()["connections"][0]["stalled_at_ms"], -1);

    // The change makes the service listen anew, which is where a pace tied to the old listener
    // would be lost.
    ASSERT_EQ(control("POST", "/certificate", {{"mode", "good"}}).status, 200);
    EXPECT_EQ(uplink()["pace"]["rate_bps"], 1000000);
    ASSERT_EQ(signIn().code(), 0);
    // One entry and not two: the list holds the login made after the change, and the earlier
    // connection is gone from it.
    EXPECT_EQ(uplink()["connections"].size(), 1u) << "the connection after the change was not paced";

    ASSERT_EQ(control("DELETE", "/uplink").status, 200);
    EXPECT_TRUE(uplink()["pace"].is_null());
    ASSERT_EQ(signIn().code(), 0);
    EXPECT_TRUE(uplink()["connections"].empty());
}

// Changes the service through the control port and checks that the next heartbeat tells the client
// what has moved, then fetches the release that was announced.
TEST_F(ServiceTest, ControlSteersHeartbeatMetaAndRevisions)
{
    ASSERT_EQ(signIn().code(), 0);
    const QString beat = kApi + "/system/heartbeat";
    // Taken before the control calls, since the revisions are judged by how far they move from
    // here.
    const Json before = m_client->get(beat).json["meta"];

    // A null value removes the key from the heartbeat's meta, which is different from sending it
    // as null.
    control("POST", "/meta", {{"tier_preference", "relay_first"}, {"api_domains", nullptr}});
    control("POST", "/messages", {{"title", "t"}, {"content", "c"}, {"level", "promo"}, {"is_force_popup", true}});
    control("POST", "/failover-policy", {{"schema_version", 2}});
    control("POST", "/release", {{"version", "1.1.0"}, {"version_code", 110}, {"urgency", "critical"}});
    control("POST", "/accounts", {{"email", bw::service::kDefaultDemoEmail}, {"class", 4}});

    const Json after = m_client->get(beat).json["meta"];
    EXPECT_EQ(after["tier_preference"], "relay_first");
    EXPECT_FALSE(after.contains("api_domains"));
    EXPECT_EQ(after["app_messages_revision"], before["app_messages_revision"].get<int>() + 1);
    EXPECT_EQ(after["failover_policy_revision"], before["failover_policy_revision"].get<int>() + 1);
    // Changing the account's class must raise the subscription revision; the test does not fix by
    // how much.
    EXPECT_GT(after["subscription_revision"].get<int>(), before["subscription_revision"].get<int>());
    EXPECT_EQ(after["app_update"], Json({{"revision", 110}, {"urgency", "critical"}}));
    EXPECT_EQ(m_client->get(kApi + "/system/messages").data().size(), 4u);
    EXPECT_EQ(m_client->get(kApi + "/subscription/failover-policy").data()["schema_version"], 2);

    // The offered image is served with the digest the check announced.
    const HttpReply update = m_client->get(kApi + "/system/update-check");
    ASSERT_EQ(update.data()["has_update"], true);
    const QString url = QString::fromStdString(update.data()["download"]["url"].get<std::string>());
    ASSERT_TRUE(url.endsWith(u".dmg"));
    // Only the path is used, so the image is fetched from the service under test whatever host the
    // url names.
    const QString path = QUrl(url).path();
    const HttpReply image = m_client->page("GET", path);
    ASSERT_EQ(image.status, 200);
    EXPECT_EQ(bw::crypto::toHex(bw::crypto::sha256(image.body)).toStdString(),
              update.data()["download"]["sha256"].get<std::string>());
    ServiceClient::Options ranged;
    // The ranged request carries neither signature nor token and is still served.
    ranged.sign = false;
    ranged.auth = false;
    ranged.extraHeaders = {{"Range", "bytes=100-"}};
    const HttpReply tail = m_client->send("GET", path, {}, ranged);
    EXPECT_EQ(tail.status, 206);
    // The range starts at byte 100 counting from zero, so the first 100 bytes are left out and the
    // rest must match the full image.
    EXPECT_EQ(tail.body, image.body.mid(100));
    EXPECT_TRUE(tail.header("Content-Range").startsWith("bytes 100-"));
}

TEST_F(ServiceTest, ChatServesItsPageLoaderAndRepliesUnderItsOwnNames)
{
    // Both clients reach the same port and differ only in the host name they use, by which the
    // embed page and the loader are addressed.
    ServiceClient embed(m_service->port(), m_service->caPath(), QStringLiteral("go.chat.test"));
    ServiceClient loader(m_service->port(), m_service->caPath(), QStringLiteral("client.chat.test"));

    // A website id that tries to end the script element stays inside its literal.
    const HttpReply page = embed.page("GET", "/chat/embed/?website_id=site%3C%2Fscript%3E");
    ASSERT_EQ(page.status, 200);
    // The id decodes to site</script>. Writing its slash as \/ leaves the value the same to
    // JavaScript, but the HTML parser no longer sees a closing tag.
    EXPECT_TRUE(page.body.contains("window.CRISP_WEBSITE_ID=\"site<\\/script>\"")) << page.body.toStdString();
    EXPECT_TRUE(page.body.contains("src=\"/l.js\""));
    EXPECT_TRUE(page.header("Set-Cookie").startsWith("chat_visitor="));

    // Added before the loader is fetched, so the loader must start from 1 and not deliver this
    // reply as new.
    ASSERT_EQ(control("POST", "/chat/reply", {{"text", "before the page"}}).status, 200);
    const HttpReply js = loader.page("GET", "/l.js");
    ASSERT_EQ(js.status, 200);
    // The ready delay is the switch's; a reply older than the loader is history.
    ASSERT_EQ(control("POST", "/chat", {{"ready_delay_ms", 1234}}).status, 200);
    // Still the copy fetched before the delay was set; the next line fetches the loader again to
    // see the new delay.
    EXPECT_TRUE(js.body.contains("AFTER = 1;")) << js.body.left(300).toStdString();
    EXPECT_TRUE(loader.page("GET", "/l.js").body.contains("READY_DELAY = 1234,"));

    // A poll with nothing new is held until a reply arrives.
    QTimer whenHeld;
    whenHeld.setInterval(5);
    QObject::connect(&whenHeld, &QTimer::timeout, [&] {
        if (m_service->chat().state()["waiting_polls"].get<int>() > 0) {
            // Stopped before the reply is added, so that only one is sent and the poll returns
            // exactly one message.
            whenHeld.stop();
            m_service->chat().addReply(QStringLiteral("您好，我们已收到"));
        }
    });
    whenHeld.start();
    // The timer fires while this call waits. With after=1 the earlier reply is left out, so the
    // poll has nothing to return at first.
    const HttpReply held = loader.page("GET", "/chat/poll?after=1&session=s1");
    ASSERT_EQ(held.status, 200);
    // Lets a script on a page from another origin read the answer.
    EXPECT_EQ(held.header("Access-Control-Allow-Origin"), "*");
    ASSERT_EQ(held.json["messages"].size(), 1u) << held.body.toStdString();
    EXPECT_EQ(held.json["messages"][0]["text"], "您好，我们已收到");
    EXPECT_EQ(held.json["messages"][0]["from"], "operator");

    // The switches break the page and the loader; a reset mends both.
    ASSERT_EQ(control("POST", "/chat", {{"loader_404", true}, {"page_500", true}, {"never_ready", true}}).status, 200);
    EXPECT_EQ(embed.page("GET", "/chat/embed/?website_id=x").status, 500);
    EXPECT_EQ(loader.page("GET", "/l.js").status, 404);
    // never_ready shows up neither as an error status nor in a loader that answers 404, so it is
    // read back from the control port.
    EXPECT_EQ(control("GET", "/chat").json["never_ready"], true);
    ASSERT_EQ(control("DELETE", "/chat").status, 200);
    EXPECT_EQ(embed.page("GET", "/chat/embed/?website_id=x").status, 200);
    const HttpReply fresh = loader.page("GET", "/l.js");
    EXPECT_EQ(fresh.status, 200);
    EXPECT_TRUE(fresh.body.contains("NEVER_READY = false"));
    // An empty object has no text, and a reply without text is refused.
    EXPECT_EQ(control("POST", "/chat/reply", Json::object()).status, 400);
}

// Starts the service as its own process and checks that what it prints is enough for a client to
// connect. It does not use the fixture, which runs the service in-process.
TEST(ServiceProgram, PrintsItsPortsAndAnswersSignedCalls)
{
    bw::test::TempAppRoot root;
    QProcess program;
    program.setProgram(bw::test::serviceProgram());
    program.setArguments({QStringLiteral("--state-dir"), root.file(QStringLiteral("state"))});
    program.start();
    QMap<QString, QString> printed;
    QByteArray out;
    // Waits for the hosts line, or for the program to end, so that a failed start is noticed at
    // once rather than after 15 seconds. The ca check below then fails with the output shown.
    ASSERT_TRUE(bw::test::waitUntil(
        [&] {
            // Output may arrive in pieces, so it is gathered across calls before it is searched.
            out += program.readAllStandardOutput();
            return out.contains("hosts=") || program.state() == QProcess::NotRunning;
        },
        15000))
        << program.readAllStandardError().toStdString();
    for (const QByteArray &line : out.split('\n'))
        if (const qsizetype eq = line.indexOf('='); eq > 0)
            printed.insert(QString::fromUtf8(line.left(eq)), QString::fromUtf8(line.mid(eq + 1)));
    ASSERT_TRUE(printed.contains(QStringLiteral("ca"))) << out.toStdString();
    EXPECT_TRUE(QFile::exists(printed.value(QStringLiteral("ca"))));

    ServiceClient client(quint16(printed.value(QStringLiteral("port")).toUInt()), printed.value(QStringLiteral("ca")),
                         QStringLiteral("api2.brindlewave.test"));
    EXPECT_EQ(client.get(kApi + "/system/app-config").code(), 0);
    // The service runs until it is stopped. Waiting for its end lets the process finish before the
    // QProcess and the state directory go away.
    program.kill();
    program.waitForFinished(5000);
}

} // namespace
