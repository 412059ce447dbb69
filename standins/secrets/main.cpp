// A desktop secret service on a session bus of the caller's choosing (the
// bus in DBUS_SESSION_BUS_ADDRESS): one collection, "login", always
// unlocked, under the alias "default", with plain-text sessions and the
// Diffie-Hellman ones desktop keyrings offer (the secrets cross the bus
// encrypted, as a client meets them on a desktop). What it
// holds lives as long as the process, so app runs one after another on the
// same bus find what the earlier ones stored, as on a desktop with a keyring.
//
//   brindlewave-secrets
//
// Prints "ready" on stdout once it owns the service's name; ends when the
// bus goes away.

#include <gio/gio.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr const char *kServicePath = "/org/freedesktop/secrets";
constexpr const char *kCollectionPath = "/org/freedesktop/secrets/collection/login";
// The one session that has no key. It is registered once at start and handed to each client that
// asks for "plain", and secretOf names it whenever the session it is given has no entry in
// sessionKeys.
constexpr const char *kSessionPath = "/org/freedesktop/secrets/session/plain";
// OpenSession compares the client's algorithm with this string exactly. The name settles the whole
// exchange: the 1024-bit group below, SHA-256 in the key derivation, and AES-128-CBC with PKCS#7
// padding for the secrets.
constexpr const char *kDhAlgorithm = "dh-ietf1024-sha256-aes128-cbc-pkcs7";
// The 1024-bit MODP group of RFC 2409, generator 2.
constexpr const char *kDhPrime = "FFFFFFFFFFFFFFFFC90FDAA22168C234C4C6628B80DC1CD129024E088A67CC74020BBEA63B139B22"
                                 "514A08798E3404DDEF9519B3CD3A431B302B0A6DF25F14374FE1356D6D51C245E485B576625E7EC6"
                                 "F44C42E9A637ED6B0BFF5CB6F406B7EDEE386BFB5A899FA5AE9F24117C4B1FE649286651ECE65381"
                                 "FFFFFFFFFFFFFFFF";

// GDBus checks incoming calls against this XML before it runs a handler, so the handlers unpack
// their arguments without testing the types. A signature changed here needs the same change in the
// handler's format strings. The parts of (oayays) are the session's path, the cipher parameters
// (the IV, or empty for a plain session), the secret's bytes and the content type.
constexpr const char *kIntrospection = R"XML(
<node>
  <interface name="org.freedesktop.Secret.Service">
    <method name="OpenSession">
      <arg name="algorithm" type="s" direction="in"/>
      <arg name="input" type="v" direction="in"/>
      <arg name="output" type="v" direction="out"/>
      <arg name="result" type="o" direction="out"/>
    </method>
    <method name="SearchItems">
      <arg name="attributes" type="a{ss}" direction="in"/>
      <arg name="unlocked" type="ao" direction="out"/>
      <arg name="locked" type="ao" direction="out"/>
    </method>
    <method name="Unlock">
      <arg name="objects" type="ao" direction="in"/>
      <arg name="unlocked" type="ao" direction="out"/>
      <arg name="prompt" type="o" direction="out"/>
    </method>
    <method name="GetSecrets">
      <arg name="items" type="ao" direction="in"/>
      <arg name="session" type="o" direction="in"/>
      <arg name="secrets" type="a{o(oayays)}" direction="out"/>
    </method>
    <method name="ReadAlias">
      <arg name="name" type="s" direction="in"/>
      <arg name="collection" type="o" direction="out"/>
    </method>
    <property name="Collections" type="ao" access="read"/>
  </interface>
  <interface name="org.freedesktop.Secret.Collection">
    <method name="CreateItem">
      <arg name="properties" type="a{sv}" direction="in"/>
      <arg name="secret" type="(oayays)" direction="in"/>
      <arg name="replace" type="b" direction="in"/>
      <arg name="item" type="o" direction="out"/>
      <arg name="prompt" type="o" direction="out"/>
    </method>
    <method name="SearchItems">
      <arg name="attributes" type="a{ss}" direction="in"/>
      <arg name="results" type="ao" direction="out"/>
    </method>
    <method name="Delete">
      <arg name="prompt" type="o" direction="out"/>
    </method>
    <property name="Items" type="ao" access="read"/>
    <property name="Label" type="s" access="read"/>
    <property name="Locked" type="b" access="read"/>
    <property name="Created" type="t" access="read"/>
    <property name="Modified" type="t" access="read"/>
  </interface>
  <interface name="org.freedesktop.Secret.Item">
    <method name="Delete">
      <arg name="prompt" type="o" direction="out"/>
    </method>
    <method name="GetSecret">
      <arg name="session" type="o" direction="in"/>
      <arg name="secret" type="(oayays)" direction="out"/>
    </method>
    <property name="Attributes" type="a{ss}" access="read"/>
    <property name="Label" type="s" access="read"/>
    <property name="Locked" type="b" access="read"/>
    <property name="Created" type="t" access="read"/>
    <property name="Modified" type="t" access="read"/>
  </interface>
  <interface name="org.freedesktop.Secret.Session">
    <method name="Close"/>
  </interface>
</node>)XML";

// One stored secret. createItem fills it before it enters the store and nothing alters it
// afterwards; a replacement removes the old item and adds a new one under a new path.
struct Item
{
    std::string label;
    std::map<std::string, std::string> attributes;
    // Held decrypted, whichever session brought it: createItem decrypts before storing and
    // secretOf encrypts again for the session that reads, which may be another one.
    std::string secret;
    std::string contentType;
    // Seconds since the epoch, answered for both Created and Modified, since a stored item does
    // not change.
    guint64 created = 0;
    // The id GDBus gave the item's object, which removeItem needs to take it off the bus. GDBus
    // returns 0 only when registering failed.
    guint registration = 0;
};

// The state all the D-Bus callbacks share. They run from the one main loop, one at a time, so
// there is no lock. main sets node and loop before the loop runs, and onBusAcquired sets
// connection before the first client call can arrive.
struct Store
{
    GDBusConnection *connection = nullptr;
    // The AES key of each encrypted session, by its object path.
    std::map<std::string, std::string> sessionKeys;
    guint64 nextSession = 1;
    GDBusNodeInfo *node = nullptr;
    // Sorted as text, so ".../10" comes before ".../2" and the lists built from this map are not
    // in order of creation.
    std::map<std::string, std::unique_ptr<Item>> items; // by object path
    // Only counts up, so the path of a removed item is not given to a later one and a client's old
    // path cannot reach a different secret.
    guint64 nextId = 1;
    GMainLoop *loop = nullptr;
};

Store store;

// Returns a pointer into store.node, which keeps ownership: callers don't free it, and the node
// has to be parsed first. Null when the XML has no interface of that name.
GDBusInterfaceInfo *interface(const char *name)
{
    return g_dbus_node_info_lookup_interface(store.node, name);
}

std::map<std::string, std::string> attributesOf(GVariant *dict)
{
    std::map<std::string, std::string> out;
    GVariantIter iter;
    const gchar *key = nullptr;
    const gchar *value = nullptr;
    g_variant_iter_init(&iter, dict);
    // With "&s" the iterator lends pointers into dict, so there is nothing to free here. Assigning
    // to the map copies the text, which lets callers release dict straight after. If a key occurs
    // twice, the last value stays.
    while (g_variant_iter_next(&iter, "{&s&s}", &key, &value))
        out[key] = value;
    return out;
}

// A subset test: the item may have more attributes than were asked for. An item with {app=x,
// user=a} matches {app=x} but not {app=x, user=b}, and an empty request matches every item.
bool matches(const Item &item, const std::map<std::string, std::string> &wanted)
{
    for (const auto &[key, value] : wanted) {
        const auto it = item.attributes.find(key);
        if (it == item.attributes.end() || it->second != value)
            return false;
    }
    return true;
}

// The result is a floating reference, which the "@ao" in the callers' g_variant_new takes over, or
// GDBus itself when it is a property's value. The builder is given its type up front, so an empty
// list is valid too.
GVariant *pathList(const std::vector<std::string> &paths)
{
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("ao"));
    for (const std::string &path : paths)
        g_variant_builder_add(&builder, "o", path.c_str());
    return g_variant_builder_end(&builder);
}

// Returns copies of the paths, not iterators, so createItem can remove items while it walks the
// result.
std::vector<std::string> search(const std::map<std::string, std::string> &wanted)
{
    std::vector<std::string> found;
    for (const auto &[path, item] : store.items)
        if (matches(*item, wanted))
            found.push_back(path);
    return found;
}

void sessionCall(GDBusConnection *, const gchar *, const gchar *, const gchar *, const gchar *, GVariant *,
                 GDBusMethodInvocation *invocation, gpointer)
{
    // Close is the interface's only method and has no results, which a null value stands for.
    g_dbus_method_invocation_return_value(invocation, nullptr);
}

const GDBusInterfaceVTable sessionVTable = {sessionCall, nullptr, nullptr, {}};

// Makes an "ay" value with its own copy of the bytes, so temporaries can be passed. The length is
// explicit, so zero bytes inside a secret or key survive.
GVariant *bytesVariant(const std::string &bytes)
{
    return g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, bytes.data(), bytes.size(), 1);
}

// AES-128-CBC with PKCS#7 padding, both ways; false when the bytes do not decrypt.
bool aesCbc(bool encrypt, const std::string &key, const std::string &iv, const std::string &in, std::string *out)
{
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    // Padding adds 1 to 16 bytes, so 32 extra is enough: an empty input encrypts to 16 bytes, 16
    // bytes to 32, and 20 bytes also to 32. This line overwrites out before in is read, so the two
    // must be different strings.
    out->assign(in.size() + 32, '\0');
    int written = 0;
    int last = 0;
    const auto *k = reinterpret_cast<const unsigned char *>(key.data());
    const auto *v = reinterpret_cast<const unsigned char *>(iv.data());
    auto *o = reinterpret_cast<unsigned char *>(out->data());
    const auto *i = reinterpret_cast<const unsigned char *>(in.data());
    // The lengths are tested first because the cipher reads 16 bytes from each pointer without
    // being told a size. The chain stops at the first step that fails; when decrypting, bad
    // padding or a partial block shows up in the last one.
    const bool ok = key.size() == 16 && iv.size() == 16 &&
                    EVP_CipherInit_ex(ctx, EVP_aes_128_cbc(), nullptr, k, v, encrypt ? 1 : 0) == 1 &&
                    EVP_CipherUpdate(ctx, o, &written, i, int(in.size())) == 1 &&
                    EVP_CipherFinal_ex(ctx, o + written, &last) == 1;
    EVP_CIPHER_CTX_free(ctx);
    // Cuts the buffer to the bytes really produced, or to nothing on failure, so no half-decrypted
    // text reaches the caller.
    out->resize(ok ? std::size_t(written + last) : 0);
    return ok;
}

// Builds the (oayays) reply for one reader, shared by GetSecret and GetSecrets. The session
// decides only the form in which the secret is sent; the stored item stays as it is.
GVariant *secretOf(const Item &item, const std::string &session)
{
    const auto key = store.sessionKeys.find(session);
    if (key == store.sessionKeys.end())
        return g_variant_new("(o@ay@ays)", kSessionPath, bytesVariant(""), bytesVariant(item.secret),
                             item.contentType.c_str());
    // Each answer gets a new IV, sent in the parameters field because the client needs it to
    // decrypt. Reading the same secret twice therefore gives different bytes on the bus.
    std::string iv(16, '\0');
    RAND_bytes(reinterpret_cast<unsigned char *>(iv.data()), int(iv.size()));
    std::string sealed;
    aesCbc(true, key->second, iv, item.secret, &sealed);
    return g_variant_new("(o@ay@ays)", session.c_str(), bytesVariant(iv), bytesVariant(sealed),
                         item.contentType.c_str());
}

std::string bytesOf(GVariant *value)
{
    gsize size = 0;
    const auto *bytes = static_cast<const char *>(g_variant_get_fixed_array(value, &size, 1));
    // An empty array may come back as a null pointer, which std::string must not be given even
    // with size 0, hence the "".
    return std::string(bytes ? bytes : "", size);
}

// Answers the client's public key with ours and keeps the session's key:
// HKDF-SHA256 (no salt, no info) of the shared secret, 16 bytes.
std::string openDhSession(const std::string &peer, std::string *ours)
{
    BN_CTX *ctx = BN_CTX_new();
    BIGNUM *prime = nullptr;
    BN_hex2bn(&prime, kDhPrime);
    BIGNUM *generator = BN_new();
    BN_set_word(generator, 2);
    BIGNUM *secret = BN_new();
    // At most 1023 bits, so the exponent is always below the 1024-bit prime.
    BN_rand(secret, 1023, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY);
    BIGNUM *mine = BN_new();
    // Our public key is 2^secret mod prime. The client raises it to its own secret and we raise
    // the client's key to ours below, so both sides arrive at the same shared number.
    BN_mod_exp(mine, generator, secret, prime, ctx);
    BIGNUM *theirs = BN_bin2bn(reinterpret_cast<const unsigned char *>(peer.data()), int(peer.size()), nullptr);
    BIGNUM *shared = BN_new();
    BN_mod_exp(shared, theirs, secret, prime, ctx);
    // The shared secret goes into the key as wide as the prime, leading
    // zeros kept, as the client writes it: one exchange in 256 has a zero
    // first byte, and written without it the two sides derived different
    // keys and the secret sent did not decrypt.
    const int primeBytes = BN_num_bytes(prime);
    std::string ikm(std::size_t(primeBytes), '\0');
    BN_bn2binpad(shared, reinterpret_cast<unsigned char *>(ikm.data()), primeBytes);
    // The public key is padded to the full 128 bytes in the same way, so its length on the bus
    // does not vary.
    ours->assign(std::size_t(primeBytes), '\0');
    BN_bn2binpad(mine, reinterpret_cast<unsigned char *>(ours->data()), primeBytes);
    for (BIGNUM *n : {prime, generator, secret, mine, theirs, shared})
        BN_clear_free(n);
    BN_CTX_free(ctx);

    // HKDF's extract step. Without a salt the standard uses as many zero bytes as the hash is
    // long, 32 for SHA-256; the client must do the same to reach the same key.
    const unsigned char zeros[32] = {};
    unsigned char prk[32];
    unsigned int prkSize = 0;
    HMAC(EVP_sha256(), zeros, sizeof zeros, reinterpret_cast<const unsigned char *>(ikm.data()), ikm.size(), prk,
         &prkSize);
    // HKDF's expand step: the first block is the HMAC of the info, empty here, followed by a
    // counter byte of 1. One block gives 32 bytes and AES-128 needs 16, so no second round is
    // required.
    const unsigned char one = 1;
    unsigned char okm[32];
    unsigned int okmSize = 0;
    HMAC(EVP_sha256(), prk, int(prkSize), &one, 1, okm, &okmSize);
    return std::string(reinterpret_cast<const char *>(okm), 16);
}

GVariant *attributeDict(const Item &item)
{
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("a{ss}"));
    for (const auto &[key, value] : item.attributes)
        g_variant_builder_add(&builder, "{ss}", key.c_str(), value.c_str());
    return g_variant_builder_end(&builder);
}

// Takes the object off the bus before erasing the item, because the registration id is stored in
// the item. An unknown path is ignored.
void removeItem(const std::string &path)
{
    const auto it = store.items.find(path);
    if (it == store.items.end())
        return;
    g_dbus_connection_unregister_object(store.connection, it->second->registration);
    store.items.erase(it);
}

// One handler serves every item object, and the object path of the call says which item is meant.
// The path is looked up in the store each time, so no pointer to an item is kept between calls.
void itemCall(GDBusConnection *, const gchar *, const gchar *path, const gchar *, const gchar *method,
              GVariant *parameters, GDBusMethodInvocation *invocation, gpointer)
{
    const auto it = store.items.find(path);
    if (it == store.items.end()) {
        g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.Secret.Error.NoSuchObject",
                                                   "no such item");
        return;
    }
    if (g_strcmp0(method, "Delete") == 0) {
        removeItem(path);
        // "/" as the prompt path tells the client that no prompt is needed and the deletion is
        // already done.
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", "/"));
    } else if (g_strcmp0(method, "GetSecret") == 0) {
        const gchar *session = nullptr;
        g_variant_get(parameters, "(&o)", &session);
        g_dbus_method_invocation_return_value(invocation,
                                              g_variant_new("(@(oayays))", secretOf(*it->second, session)));
    } else {
        g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownMethod", method);
    }
}

GVariant *itemProperty(GDBusConnection *, const gchar *, const gchar *path, const gchar *, const gchar *name,
                       GError **error, gpointer)
{
    const auto it = store.items.find(path);
    if (it == store.items.end()) {
        // GDBus expects the error to be set whenever a getter returns null.
        g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_OBJECT, "no such item");
        return nullptr;
    }
    const Item &item = *it->second;
    if (g_strcmp0(name, "Attributes") == 0)
        return attributeDict(item);
    if (g_strcmp0(name, "Label") == 0)
        return g_variant_new_string(item.label.c_str());
    if (g_strcmp0(name, "Locked") == 0)
        return g_variant_new_boolean(FALSE);
    // Created and Modified are what remains of the declared properties, and both get the creation
    // time.
    return g_variant_new_uint64(item.created);
}

const GDBusInterfaceVTable itemVTable = {itemCall, itemProperty, nullptr, {}};

// Unpacks and decrypts the new secret, then removes the items it replaces, then registers and
// stores it. A secret that does not decrypt is refused before anything in the store is touched.
void createItem(GVariant *parameters, GDBusMethodInvocation *invocation)
{
    GVariant *properties = nullptr;
    GVariant *secret = nullptr;
    gboolean replace = FALSE;
    g_variant_get(parameters, "(@a{sv}@(oayays)b)", &properties, &secret, &replace);
    auto item = std::make_unique<Item>();
    const gchar *label = nullptr;
    if (g_variant_lookup(properties, "org.freedesktop.Secret.Item.Label", "&s", &label))
        item->label = label;
    if (GVariant *attributes = g_variant_lookup_value(properties, "org.freedesktop.Secret.Item.Attributes",
                                                      G_VARIANT_TYPE("a{ss}"))) {
        item->attributes = attributesOf(attributes);
        g_variant_unref(attributes);
    }
    const gchar *session = nullptr;
    GVariant *parametersOfSecret = nullptr;
    GVariant *value = nullptr;
    const gchar *contentType = nullptr;
    // The "&" parts point into secret, and the label above points into properties. They are copied
    // or used before the unrefs below; moving an unref up would leave them dangling.
    g_variant_get(secret, "(&o@ay@ay&s)", &session, &parametersOfSecret, &value, &contentType);
    const auto key = store.sessionKeys.find(session);
    bool readable = true;
    if (key == store.sessionKeys.end())
        item->secret = bytesOf(value);
    else
        readable = aesCbc(false, key->second, bytesOf(parametersOfSecret), bytesOf(value), &item->secret);
    item->contentType = contentType ? contentType : "text/plain";
    // The clock gives microseconds, so 1700000000123456 is stored as 1700000000.
    item->created = guint64(g_get_real_time() / G_USEC_PER_SEC);
    g_variant_unref(parametersOfSecret);
    g_variant_unref(value);
    g_variant_unref(secret);
    g_variant_unref(properties);
    if (!readable) {
        g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.InvalidArgs",
                                                   "the secret does not decrypt");
        return;
    }

    if (replace) {
        // search also finds items that have extra attributes, so the equality test narrows it to
        // exact twins. A new {app=x} replaces an old {app=x} but leaves {app=x, user=a} alone.
        for (const std::string &path : search(item->attributes))
            if (store.items.at(path)->attributes == item->attributes)
                removeItem(path);
    }
    const std::string path = std::string(kCollectionPath) + "/" + std::to_string(store.nextId++);
    GError *error = nullptr;
    item->registration = g_dbus_connection_register_object(
        store.connection, path.c_str(), interface("org.freedesktop.Secret.Item"), &itemVTable, nullptr, nullptr, &error);
    // On failure the item was never put in the map, so the unique_ptr frees it on return.
    if (!item->registration) {
        g_dbus_method_invocation_return_gerror(invocation, error);
        g_error_free(error);
        return;
    }
    store.items[path] = std::move(item);
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(oo)", path.c_str(), "/"));
}

// Serves the collection under both its own path and the alias path; the path is ignored because
// there is only one collection.
void collectionCall(GDBusConnection *, const gchar *, const gchar *, const gchar *, const gchar *method,
                    GVariant *parameters, GDBusMethodInvocation *invocation, gpointer)
{
    if (g_strcmp0(method, "CreateItem") == 0) {
        createItem(parameters, invocation);
    } else if (g_strcmp0(method, "SearchItems") == 0) {
        GVariant *wanted = g_variant_get_child_value(parameters, 0);
        const std::vector<std::string> found = search(attributesOf(wanted));
        g_variant_unref(wanted);
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(@ao)", pathList(found)));
    } else {
        // Of the declared methods only Delete gets here, and it is refused.
        g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.NotSupported",
                                                   "the login collection stays");
    }
}

GVariant *collectionProperty(GDBusConnection *, const gchar *, const gchar *, const gchar *, const gchar *name,
                             GError **, gpointer)
{
    if (g_strcmp0(name, "Items") == 0) {
        std::vector<std::string> paths;
        for (const auto &entry : store.items)
            paths.push_back(entry.first);
        return pathList(paths);
    }
    if (g_strcmp0(name, "Label") == 0)
        return g_variant_new_string("Login");
    if (g_strcmp0(name, "Locked") == 0)
        return g_variant_new_boolean(FALSE);
    // Created and Modified: the collection keeps no times, so both are 0.
    return g_variant_new_uint64(0);
}

const GDBusInterfaceVTable collectionVTable = {collectionCall, collectionProperty, nullptr, {}};

void serviceCall(GDBusConnection *, const gchar *, const gchar *, const gchar *, const gchar *method,
                 GVariant *parameters, GDBusMethodInvocation *invocation, gpointer)
{
    if (g_strcmp0(method, "OpenSession") == 0) {
        const gchar *algorithm = nullptr;
        GVariant *input = nullptr;
        g_variant_get(parameters, "(&sv)", &algorithm, &input);
        // "v" in the format has already opened the variant, so the type tested is that of the
        // content: the client's public key as bytes. If it is anything else, the call goes on to
        // the "no such algorithm" reply below.
        if (g_strcmp0(algorithm, kDhAlgorithm) == 0 && g_variant_is_of_type(input, G_VARIANT_TYPE_BYTESTRING)) {
            std::string ours;
            // Each encrypted session has its own path (s1, s2 and so on), which clients send back
            // with their calls; secretOf and createItem find the key by it.
            const std::string path = "/org/freedesktop/secrets/session/s" + std::to_string(store.nextSession++);
            store.sessionKeys[path] = openDhSession(bytesOf(input), &ours);
            g_variant_unref(input);
            g_dbus_connection_register_object(store.connection, path.c_str(),
                                              interface("org.freedesktop.Secret.Session"), &sessionVTable, nullptr,
                                              nullptr, nullptr);
            g_dbus_method_invocation_return_value(
                invocation, g_variant_new("(@vo)", g_variant_new_variant(bytesVariant(ours)), path.c_str()));
            return;
        }
        g_variant_unref(input);
        // Clients fall back to a plain session when the service says this.
        if (g_strcmp0(algorithm, "plain") != 0) {
            g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.NotSupported",
                                                       "no such algorithm");
            return;
        }
        g_dbus_method_invocation_return_value(invocation,
                                              g_variant_new("(@vo)", g_variant_new_variant(g_variant_new_string("")),
                                                            kSessionPath));
    } else if (g_strcmp0(method, "SearchItems") == 0) {
        GVariant *wanted = g_variant_get_child_value(parameters, 0);
        const std::vector<std::string> found = search(attributesOf(wanted));
        g_variant_unref(wanted);
        // Nothing here is ever locked, so all matches go in the first list and the second stays
        // empty.
        g_dbus_method_invocation_return_value(invocation,
                                              g_variant_new("(@ao@ao)", pathList(found), pathList({})));
    } else if (g_strcmp0(method, "Unlock") == 0) {
        GVariant *objects = g_variant_get_child_value(parameters, 0);
        // Answers with the caller's own list, as everything is unlocked already, and "/" for no
        // prompt.
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(@ao@o)", objects,
                                                                        g_variant_new_object_path("/")));
    } else if (g_strcmp0(method, "GetSecrets") == 0) {
        const gchar *session = nullptr;
        g_variant_get_child(parameters, 1, "&o", &session);
        GVariantBuilder builder;
        g_variant_builder_init(&builder, G_VARIANT_TYPE("a{o(oayays)}"));
        GVariantIter iter;
        const gchar *path = nullptr;
        GVariant *items = g_variant_get_child_value(parameters, 0);
        g_variant_iter_init(&iter, items);
        while (g_variant_iter_next(&iter, "&o", &path)) {
            // Unknown paths are left out of the reply rather than failing the call, so a client
            // may get fewer secrets than it asked for.
            const auto it = store.items.find(path);
            if (it != store.items.end())
                g_variant_builder_add(&builder, "{o@(oayays)}", path, secretOf(*it->second, session));
        }
        g_variant_unref(items);
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(@a{o(oayays)})",
                                                                        g_variant_builder_end(&builder)));
    } else if (g_strcmp0(method, "ReadAlias") == 0) {
        const gchar *alias = nullptr;
        g_variant_get(parameters, "(&s)", &alias);
        // For any alias but "default", "/" means that no collection has it.
        g_dbus_method_invocation_return_value(
            invocation, g_variant_new("(o)", g_strcmp0(alias, "default") == 0 ? kCollectionPath : "/"));
    } else {
        g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.NotSupported", method);
    }
}

GVariant *serviceProperty(GDBusConnection *, const gchar *, const gchar *, const gchar *, const gchar *, GError **,
                          gpointer)
{
    // Collections is the service's only declared property, so the name needs no test.
    return pathList({kCollectionPath});
}

const GDBusInterfaceVTable serviceVTable = {serviceCall, serviceProperty, nullptr, {}};

// GDBus calls this before it requests the name, so the objects are in place by the time a client
// can find the service by name.
void onBusAcquired(GDBusConnection *connection, const gchar *, gpointer)
{
    store.connection = connection;
    const struct
    {
        const char *path;
        const char *name;
        const GDBusInterfaceVTable *vtable;
    } objects[] = {{kServicePath, "org.freedesktop.Secret.Service", &serviceVTable},
                   {kCollectionPath, "org.freedesktop.Secret.Collection", &collectionVTable},
                   {"/org/freedesktop/secrets/aliases/default", "org.freedesktop.Secret.Collection", &collectionVTable},
                   {kSessionPath, "org.freedesktop.Secret.Session", &sessionVTable}};
    for (const auto &object : objects) {
        GError *error = nullptr;
        if (!g_dbus_connection_register_object(connection, object.path, interface(object.name), object.vtable,
                                               nullptr, nullptr, &error)) {
            std::fprintf(stderr, "could not register %s: %s\n", object.path, error->message);
            g_error_free(error);
            // Without one of these objects the service is of no use, so the loop ends and main
            // returns 1.
            g_main_loop_quit(store.loop);
        }
    }
}

void onNameAcquired(GDBusConnection *, const gchar *, gpointer)
{
    std::printf("ready\n");
    // Stdout to a pipe is buffered in full, so without the flush a caller waiting for "ready"
    // would not see it while the service runs.
    std::fflush(stdout);
}

// Also called when the name could not be had in the first place. A null connection means there is
// no bus, or no longer one; otherwise another process owns the name.
void onNameLost(GDBusConnection *connection, const gchar *, gpointer)
{
    std::fprintf(stderr, connection ? "the secret service's name is taken\n" : "no session bus\n");
    g_main_loop_quit(store.loop);
}

} // namespace

int main()
{
    GError *error = nullptr;
    store.node = g_dbus_node_info_new_for_xml(kIntrospection, &error);
    if (!store.node) {
        std::fprintf(stderr, "%s\n", error->message);
        return 1;
    }
    store.loop = g_main_loop_new(nullptr, FALSE);
    // Only starts the request: the callbacks arrive once the loop runs. They use store.node and
    // store.loop, so both have to be set before this line.
    const guint owner = g_bus_own_name(G_BUS_TYPE_SESSION, "org.freedesktop.secrets", G_BUS_NAME_OWNER_FLAGS_NONE,
                                       onBusAcquired, onNameAcquired, onNameLost, nullptr, nullptr);
    g_main_loop_run(store.loop);
    g_bus_unown_name(owner);
    g_main_loop_unref(store.loop);
    g_dbus_node_info_unref(store.node);
    // The loop is left only through the callbacks that report a failure or a lost name, so every
    // end counts as one.
    return 1;
}
