// A desktop secret service on a session bus of the caller's choosing (the
// bus in DBUS_SESSION_BUS_ADDRESS): one collection, "login", always
// unlocked, under the alias "default", with plain-text sessions only. What it
// holds lives as long as the process, so app runs one after another on the
// same bus find what the earlier ones stored, as on a desktop with a keyring.
//
//   brindlewave-secrets
//
// Prints "ready" on stdout once it owns the service's name; ends when the
// bus goes away.

#include <gio/gio.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr const char *kServicePath = "/org/freedesktop/secrets";
constexpr const char *kCollectionPath = "/org/freedesktop/secrets/collection/login";
constexpr const char *kSessionPath = "/org/freedesktop/secrets/session/plain";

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

struct Item
{
    std::string label;
    std::map<std::string, std::string> attributes;
    std::string secret;
    std::string contentType;
    guint64 created = 0;
    guint registration = 0;
};

struct Store
{
    GDBusConnection *connection = nullptr;
    GDBusNodeInfo *node = nullptr;
    std::map<std::string, std::unique_ptr<Item>> items; // by object path
    guint64 nextId = 1;
    GMainLoop *loop = nullptr;
};

Store store;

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
    while (g_variant_iter_next(&iter, "{&s&s}", &key, &value))
        out[key] = value;
    return out;
}

bool matches(const Item &item, const std::map<std::string, std::string> &wanted)
{
    for (const auto &[key, value] : wanted) {
        const auto it = item.attributes.find(key);
        if (it == item.attributes.end() || it->second != value)
            return false;
    }
    return true;
}

GVariant *pathList(const std::vector<std::string> &paths)
{
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("ao"));
    for (const std::string &path : paths)
        g_variant_builder_add(&builder, "o", path.c_str());
    return g_variant_builder_end(&builder);
}

std::vector<std::string> search(const std::map<std::string, std::string> &wanted)
{
    std::vector<std::string> found;
    for (const auto &[path, item] : store.items)
        if (matches(*item, wanted))
            found.push_back(path);
    return found;
}

GVariant *secretOf(const Item &item)
{
    return g_variant_new("(o@ay@ays)", kSessionPath,
                         g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, "", 0, 1),
                         g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, item.secret.data(), item.secret.size(), 1),
                         item.contentType.c_str());
}

GVariant *attributeDict(const Item &item)
{
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("a{ss}"));
    for (const auto &[key, value] : item.attributes)
        g_variant_builder_add(&builder, "{ss}", key.c_str(), value.c_str());
    return g_variant_builder_end(&builder);
}

void removeItem(const std::string &path)
{
    const auto it = store.items.find(path);
    if (it == store.items.end())
        return;
    g_dbus_connection_unregister_object(store.connection, it->second->registration);
    store.items.erase(it);
}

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
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", "/"));
    } else if (g_strcmp0(method, "GetSecret") == 0) {
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(@(oayays))", secretOf(*it->second)));
    } else {
        (void)parameters;
        g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownMethod", method);
    }
}

GVariant *itemProperty(GDBusConnection *, const gchar *, const gchar *path, const gchar *, const gchar *name,
                       GError **error, gpointer)
{
    const auto it = store.items.find(path);
    if (it == store.items.end()) {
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
    return g_variant_new_uint64(item.created);
}

const GDBusInterfaceVTable itemVTable = {itemCall, itemProperty, nullptr, {}};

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
    GVariant *value = nullptr;
    const gchar *contentType = nullptr;
    g_variant_get(secret, "(&o@ay@ay&s)", &session, nullptr, &value, &contentType);
    gsize size = 0;
    const auto *bytes = static_cast<const char *>(g_variant_get_fixed_array(value, &size, 1));
    item->secret.assign(bytes ? bytes : "", size);
    item->contentType = contentType ? contentType : "text/plain";
    item->created = guint64(g_get_real_time() / G_USEC_PER_SEC);
    g_variant_unref(value);
    g_variant_unref(secret);
    g_variant_unref(properties);

    if (replace) {
        for (const std::string &path : search(item->attributes))
            if (store.items.at(path)->attributes == item->attributes)
                removeItem(path);
    }
    const std::string path = std::string(kCollectionPath) + "/" + std::to_string(store.nextId++);
    GError *error = nullptr;
    item->registration = g_dbus_connection_register_object(
        store.connection, path.c_str(), interface("org.freedesktop.Secret.Item"), &itemVTable, nullptr, nullptr, &error);
    if (!item->registration) {
        g_dbus_method_invocation_return_gerror(invocation, error);
        g_error_free(error);
        return;
    }
    store.items[path] = std::move(item);
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(oo)", path.c_str(), "/"));
}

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
    return g_variant_new_uint64(0);
}

const GDBusInterfaceVTable collectionVTable = {collectionCall, collectionProperty, nullptr, {}};

void serviceCall(GDBusConnection *, const gchar *, const gchar *, const gchar *, const gchar *method,
                 GVariant *parameters, GDBusMethodInvocation *invocation, gpointer)
{
    if (g_strcmp0(method, "OpenSession") == 0) {
        const gchar *algorithm = nullptr;
        g_variant_get(parameters, "(&sv)", &algorithm, nullptr);
        // Clients fall back to a plain session when the service says this.
        if (g_strcmp0(algorithm, "plain") != 0) {
            g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.NotSupported",
                                                       "plain sessions only");
            return;
        }
        g_dbus_method_invocation_return_value(invocation,
                                              g_variant_new("(@vo)", g_variant_new_variant(g_variant_new_string("")),
                                                            kSessionPath));
    } else if (g_strcmp0(method, "SearchItems") == 0) {
        GVariant *wanted = g_variant_get_child_value(parameters, 0);
        const std::vector<std::string> found = search(attributesOf(wanted));
        g_variant_unref(wanted);
        g_dbus_method_invocation_return_value(invocation,
                                              g_variant_new("(@ao@ao)", pathList(found), pathList({})));
    } else if (g_strcmp0(method, "Unlock") == 0) {
        GVariant *objects = g_variant_get_child_value(parameters, 0);
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(@ao@o)", objects,
                                                                        g_variant_new_object_path("/")));
    } else if (g_strcmp0(method, "GetSecrets") == 0) {
        GVariantBuilder builder;
        g_variant_builder_init(&builder, G_VARIANT_TYPE("a{o(oayays)}"));
        GVariantIter iter;
        const gchar *path = nullptr;
        GVariant *items = g_variant_get_child_value(parameters, 0);
        g_variant_iter_init(&iter, items);
        while (g_variant_iter_next(&iter, "&o", &path)) {
            const auto it = store.items.find(path);
            if (it != store.items.end())
                g_variant_builder_add(&builder, "{o@(oayays)}", path, secretOf(*it->second));
        }
        g_variant_unref(items);
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(@a{o(oayays)})",
                                                                        g_variant_builder_end(&builder)));
    } else if (g_strcmp0(method, "ReadAlias") == 0) {
        const gchar *alias = nullptr;
        g_variant_get(parameters, "(&s)", &alias);
        g_dbus_method_invocation_return_value(
            invocation, g_variant_new("(o)", g_strcmp0(alias, "default") == 0 ? kCollectionPath : "/"));
    } else {
        g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.NotSupported", method);
    }
}

GVariant *serviceProperty(GDBusConnection *, const gchar *, const gchar *, const gchar *, const gchar *, GError **,
                          gpointer)
{
    return pathList({kCollectionPath});
}

const GDBusInterfaceVTable serviceVTable = {serviceCall, serviceProperty, nullptr, {}};

void sessionCall(GDBusConnection *, const gchar *, const gchar *, const gchar *, const gchar *, GVariant *,
                 GDBusMethodInvocation *invocation, gpointer)
{
    g_dbus_method_invocation_return_value(invocation, nullptr);
}

const GDBusInterfaceVTable sessionVTable = {sessionCall, nullptr, nullptr, {}};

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
            g_main_loop_quit(store.loop);
        }
    }
}

void onNameAcquired(GDBusConnection *, const gchar *, gpointer)
{
    std::printf("ready\n");
    std::fflush(stdout);
}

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
    const guint owner = g_bus_own_name(G_BUS_TYPE_SESSION, "org.freedesktop.secrets", G_BUS_NAME_OWNER_FLAGS_NONE,
                                       onBusAcquired, onNameAcquired, onNameLost, nullptr, nullptr);
    g_main_loop_run(store.loop);
    g_bus_unown_name(owner);
    g_main_loop_unref(store.loop);
    g_dbus_node_info_unref(store.node);
    return 1;
}
