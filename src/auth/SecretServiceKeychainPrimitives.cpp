/*
 * Implements the keychain operations on libsecret's synchronous API, storing each secret as an
 * item keyed by "service" and "account" attributes under one schema. A lazily opened Connection
 * holds the Secret Service proxy and maps GLib errors to KeychainStatus codes. It drops the proxy
 * when an error shows the service went away, so the next call reopens it. The service is opened
 * through a GObject subclass whose prompt hooks fail at once, and locked items or collections are
 * reported as interactionNotAllowed rather than unlocked. A C factory at the end lets the module
 * loader build an instance after a version check.
 */
#include "auth/SecretServiceKeychainPrimitives.h"

#include "auth/KeychainStatus.h"
#include "auth/SecretServiceKeychainModule.h"

// GLib's headers use the names "signals" and "slots", which Qt defines as macros.
#undef signals
#undef slots
#include <libsecret/secret.h>

namespace {

// Two string attributes identify an item; the entry with a null name ends the attribute list, and
// the remaining reserved fields stay null.
const SecretSchema itemSchema = {
    tindrel::SecretServiceKeychainPrimitives::schemaName,
    SECRET_SCHEMA_NONE,
    {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING}, {"account", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, {}}},
    0,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr};

// The error domain of refused prompts; statusOf checks it first and turns it into
// interactionNotAllowed rather than an I/O error.
GQuark noPromptQuark() { return g_quark_from_static_string("tindrel-keychain-no-prompt"); }

// libsecret hands every prompt the Secret Service asks for (unlock a keyring, create one) to
// these class hooks. The stock ones show a dialog and wait for the user, which blocks without
// end when nobody answers; ours refuse at once.
struct NoPromptService {
    // The parent instance (and the parent class below) must be the first member, so GObject can
    // treat this type as a SecretService.
    SecretService parent;
};
struct NoPromptServiceClass {
    SecretServiceClass parentClass;
};

// Fails synchronously with the refusal error and no result, without contacting the user.
GVariant *refusePromptSync(SecretService *, SecretPrompt *, GCancellable *, const GVariantType *, GError **error)
{
    g_set_error_literal(error, noPromptQuark(), 1, "interaction not allowed");
    return nullptr;
}

// Reports the refusal through a GTask, so the caller's callback still runs as for any asynchronous
// result and prompt_finish can pick up the error.
void refusePromptAsync(SecretService *self, SecretPrompt *, const GVariantType *, GCancellable *cancellable,
                       GAsyncReadyCallback callback, gpointer userData)
{
    GTask *task = g_task_new(self, cancellable, callback, userData);
    g_task_return_new_error(task, noPromptQuark(), 1, "interaction not allowed");
    // Releases only the reference taken by g_task_new; GTask keeps itself alive until the callback
    // has run.
    g_object_unref(task);
}

GVariant *refusePromptFinish(SecretService *, GAsyncResult *result, GError **error)
{
    // Always yields null, with the error set by refusePromptAsync passed on to the caller.
    return static_cast<GVariant *>(g_task_propagate_pointer(G_TASK(result), error));
}

void noPromptServiceClassInit(gpointer klass, gpointer)
{
    auto *serviceClass = static_cast<SecretServiceClass *>(klass);
    serviceClass->prompt_sync = refusePromptSync;
    serviceClass->prompt_async = refusePromptAsync;
    serviceClass->prompt_finish = refusePromptFinish;
}

GType noPromptServiceType()
{
    // The static registers the type once per process; a second registration under the same type
    // name would fail.
    static const GType type =
        g_type_register_static_simple(SECRET_TYPE_SERVICE, "TindrelNoPromptSecretService", sizeof(NoPromptServiceClass),
                                      noPromptServiceClassInit, sizeof(NoPromptService), nullptr, GTypeFlags{});
    return type;
}

// Frees any error set through out() when it leaves scope, so every early return releases it.
struct ErrorHolder {
    GError *error = nullptr;
    ~ErrorHolder() { g_clear_error(&error); }
    GError **out() { return &error; }
};

struct ItemList {
    GList *items = nullptr;
    // Frees the list and drops the reference on each SecretItem that the search returned.
    ~ItemList() { g_list_free_full(items, g_object_unref); }
};

struct Attributes {
    GHashTable *table;
    // The UTF-8 temporaries live until the end of the full expression, and secret_attributes_build
    // copies the strings into the table.
    Attributes(const QString &service, const QString &account)
        : table(secret_attributes_build(&itemSchema, "service", service.toUtf8().constData(), "account",
                                        account.toUtf8().constData(), nullptr))
    {}
    ~Attributes() { g_hash_table_unref(table); }
    Attributes(const Attributes &) = delete;
    Attributes &operator=(const Attributes &) = delete;
};

// A locked item's secret can only be reached by unlocking it, which would prompt.
bool anyLocked(GList *items)
{
    for (GList *l = items; l; l = l->next) {
        if (secret_item_get_locked(static_cast<SecretItem *>(l->data)))
            return true;
    }
    return false;
}

// True when the error says the Secret Service itself went away (daemon gone, bus closed).
bool serviceLost(const GError *error)
{
    return g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN)
           || g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER)
           || g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_DISCONNECTED)
           || g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CLOSED);
}

} // namespace

namespace tindrel {

struct SecretServiceKeychainPrimitives::Connection {
    SecretService *service = nullptr;

    ~Connection() { drop(); }

    void drop()
    {
        // Clearing the pointer is what lets open() create a fresh proxy on the next call.
        if (service)
            g_object_unref(service);
        service = nullptr;
    }

    // The service, opened on first use and again after it was lost; none when the session
    // bus or the Secret Service is unreachable.
    SecretService *open()
    {
        if (service)
            return service;
        ErrorHolder error;
        // Opening with a session allows secrets to be transferred. Passing the custom type makes
        // the proxy use the refusing prompt hooks.
        gpointer opened =
            secret_service_open_sync(noPromptServiceType(), nullptr, SECRET_SERVICE_OPEN_SESSION, nullptr, error.out());
        // The error is discarded and service stays null, so callers see missingEntitlement and the
        // next call tries to open again.
        if (!opened)
            return nullptr;
        service = SECRET_SERVICE(opened);
        // A hung daemon keeps the worker busy (and every caller on its fallback) only this long.
        g_dbus_proxy_set_default_timeout(G_DBUS_PROXY(service), 5000);
        return service;
    }

    // The order matters. Our own prompt refusal is checked first. A lost service also discards the
    // proxy, so the next call reopens it. Only the remote IsLocked error counts as locked, and
    // anything else becomes ioError.
    qint32 statusOf(const GError *error)
    {
        if (error->domain == noPromptQuark())
            return KeychainStatus::interactionNotAllowed;
        if (serviceLost(error)) {
            drop();
            return KeychainStatus::missingEntitlement;
        }
        if (g_dbus_error_is_remote_error(error)) {
            gchar *name = g_dbus_error_get_remote_error(error);
            const bool locked = g_strcmp0(name, "org.freedesktop.Secret.Error.IsLocked") == 0;
            g_free(name);
            if (locked)
                return KeychainStatus::interactionNotAllowed;
        }
        return KeychainStatus::ioError;
    }

    // Items of (service, account) in every collection, locked ones included: a search that
    // may unlock would prompt.
    qint32 search(const QString &serviceName, const QString &account, bool loadSecrets, ItemList &found)
    {
        SecretService *secrets = open();
        if (!secrets)
            return KeychainStatus::missingEntitlement;
        Attributes attributes(serviceName, account);
        ErrorHolder error;
        // For copy, loadSecrets is true, so the flags become SECRET_SEARCH_ALL |
        // SECRET_SEARCH_LOAD_SECRETS and the values arrive with the search. The other operations
        // search without loading secrets.
        const int flags = SECRET_SEARCH_ALL | (loadSecrets ? SECRET_SEARCH_LOAD_SECRETS : 0);
        // A combination of flag values, which the analyser takes for one out-of-range value.
        // NOLINTNEXTLINE(clang-analyzer-optin.core.EnumCastOutOfRange)
        const auto searchFlags = static_cast<SecretSearchFlags>(flags);
        found.items =
            secret_service_search_sync(secrets, &itemSchema, attributes.table, searchFlags, nullptr, error.out());
        if (error.error)
            return statusOf(error.error);
        // An empty list with no error means no item matches.
        if (!found.items)
            return KeychainStatus::itemNotFound;
        // A single locked match refuses the whole operation, so callers never act on only the
        // unlocked part of the matches.
        return anyLocked(found.items) ? KeychainStatus::interactionNotAllowed : KeychainStatus::success;
    }
};

SecretServiceKeychainPrimitives::SecretServiceKeychainPrimitives() : m_connection(std::make_unique<Connection>()) {}

SecretServiceKeychainPrimitives::~SecretServiceKeychainPrimitives() = default;

qint32 SecretServiceKeychainPrimitives::update(const QString &service, const QString &account, const QByteArray &data)
{
    ItemList found;
    // Only existing items are changed; with no match the caller gets itemNotFound and has to call
    // add.
    if (const qint32 status = m_connection->search(service, account, false, found); status != KeychainStatus::success)
        return status;
    SecretValue *value = secret_value_new(data.constData(), data.size(), "application/octet-stream");
    qint32 result = KeychainStatus::success;
    // Every match in every collection gets the same value. The loop stops at the first failure,
    // and items written before it keep the new value.
    for (GList *l = found.items; l && result == KeychainStatus::success; l = l->next) {
        ErrorHolder error;
        if (!secret_item_set_secret_sync(static_cast<SecretItem *>(l->data), value, nullptr, error.out()))
            result = error.error ? m_connection->statusOf(error.error) : KeychainStatus::ioError;
    }
    secret_value_unref(value);
    return result;
}

qint32 SecretServiceKeychainPrimitives::add(const QString &service, const QString &account, const QByteArray &data)
{
    SecretService *secrets = m_connection->open();
    if (!secrets)
        return KeychainStatus::missingEntitlement;
    ErrorHolder error;
    // New items go only into the collection behind the default alias; SECRET_COLLECTION_NONE means
    // its items are not loaded.
    SecretCollection *collection = secret_collection_for_alias_sync(secrets, SECRET_COLLECTION_DEFAULT,
                                                                    SECRET_COLLECTION_NONE, nullptr, error.out());
    if (error.error)
        return m_connection->statusOf(error.error);
    // No default keyring: making one asks the user for a password, so this store has nowhere
    // to put the item and the file store takes it.
    if (!collection)
        return KeychainStatus::missingEntitlement;
    // The starting value is the answer for a locked collection, since unlocking it would prompt.
    qint32 result = KeychainStatus::interactionNotAllowed;
    if (!secret_collection_get_locked(collection)) {
        Attributes attributes(service, account);
        SecretValue *value = secret_value_new(data.constData(), data.size(), "application/octet-stream");
        // Example: service "app" and account "user" give the visible label "app (user)".
        const QByteArray label = QStringLiteral("%1 (%2)").arg(service, account).toUtf8();
        // The replace flag overwrites an item with the same attributes in this collection instead
        // of adding a second one.
        SecretItem *item = secret_item_create_sync(collection, &itemSchema, attributes.table, label.constData(), value,
                                                   SECRET_ITEM_CREATE_REPLACE, nullptr, error.out());
        secret_value_unref(value);
        if (item) {
            // Only success matters here, so the returned item is released at once.
            g_object_unref(item);
            result = KeychainStatus::success;
        } else {
            result = error.error ? m_connection->statusOf(error.error) : KeychainStatus::ioError;
        }
    }
    g_object_unref(collection);
    return result;
}

KeychainCopyResult SecretServiceKeychainPrimitives::copy(const QString &service, const QString &account)
{
    ItemList found;
    if (const qint32 status = m_connection->search(service, account, true, found); status != KeychainStatus::success)
        return {status, {}};
    // The search succeeded, so the list holds at least one item. When several collections match,
    // only the first item is read.
    auto *item = static_cast<SecretItem *>(found.items->data);
    // Returns a new reference, or null when the secret was not loaded with the search.
    SecretValue *value = secret_item_get_secret(item);
    if (!value) {
        ErrorHolder error;
        // Loads the secret explicitly when the search did not deliver it.
        if (!secret_item_load_secret_sync(item, nullptr, error.out()))
            return {error.error ? m_connection->statusOf(error.error) : KeychainStatus::ioError, {}};
        value = secret_item_get_secret(item);
        if (!value)
            return {KeychainStatus::ioError, {}};
    }
    gsize length = 0;
    const gchar *bytes = secret_value_get(value, &length);
    // The bytes are copied before the value is released, because they belong to the SecretValue.
    QByteArray data(bytes, static_cast<qsizetype>(length));
    secret_value_unref(value);
    return {KeychainStatus::success, data};
}

qint32 SecretServiceKeychainPrimitives::remove(const QString &service, const QString &account)
{
    ItemList found;
    if (const qint32 status = m_connection->search(service, account, false, found); status != KeychainStatus::success)
        return status;
    // Deletes every match and stops at the first failure; items deleted before it stay deleted.
    for (GList *l = found.items; l; l = l->next) {
        ErrorHolder error;
        if (!secret_item_delete_sync(static_cast<SecretItem *>(l->data), nullptr, error.out()))
            return error.error ? m_connection->statusOf(error.error) : KeychainStatus::ioError;
    }
    return KeychainStatus::success;
}

} // namespace tindrel

// Exported with C linkage, so the loader finds it under the unmangled symbol name. A caller built
// for another version gets null, and the module wrapper then has no store. The caller owns the
// returned object.
extern "C" Q_DECL_EXPORT tindrel::KeychainPrimitives *tindrel_create_secret_service_keychain(int version)
{
    if (version != tindrel::secretServiceKeychainVersion)
        return nullptr;
    return new tindrel::SecretServiceKeychainPrimitives;
}
