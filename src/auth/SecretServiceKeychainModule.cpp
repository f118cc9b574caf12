/*
 * Forwards each keychain call to a store built by a separately loaded Secret Service module. It
 * resolves the module's factory at most once per process and builds the store at most once per
 * instance. store() is the single path: the first call on an instance runs the one-time creation,
 * and later calls reuse its result. When the library or its symbol cannot be found, or the factory
 * returns null, every operation answers missingEntitlement without touching any store.
 */
#include "auth/SecretServiceKeychainModule.h"

#include "auth/KeychainStatus.h"
#include "core/Log.h"
#include "core/ModuleLibrary.h"

namespace tindrel {

namespace {

// Loaded once per process, by whichever store asks first.
CreateSecretServiceKeychain moduleEntry()
{
    // A function-local static makes the lookup run once across all instances. A failed lookup is
    // cached too, so a missing library is logged once and never retried.
    static const CreateSecretServiceKeychain create = [] {
        const ModuleLibrary::Entry entry = ModuleLibrary::resolve(
            QStringLiteral("libtindrel_secretservice.so"), QStringLiteral(TINDREL_SECRET_SERVICE_MODULE_BUILD_PATH),
            createSecretServiceKeychainSymbol);
        if (!entry.function)
            logLine(u"KeychainService", QStringLiteral("Cannot load the Secret Service module: %1").arg(entry.error));
        // A failed resolve gives a null function pointer, which store() reads as "no module".
        return reinterpret_cast<CreateSecretServiceKeychain>(entry.function);
    }();
    return create;
}

} // namespace

SecretServiceKeychainModule::SecretServiceKeychainModule() = default;

SecretServiceKeychainModule::~SecretServiceKeychainModule() = default;

KeychainPrimitives *SecretServiceKeychainModule::store()
{
    // call_once makes concurrent first callers wait for a single creation. If the factory returns
    // null, for example for another version, m_store stays empty for the life of this instance.
    std::call_once(m_loaded, [this] {
        if (const CreateSecretServiceKeychain create = moduleEntry())
            m_store.reset(create(secretServiceKeychainVersion));
    });
    return m_store.get();
}

qint32 SecretServiceKeychainModule::update(const QString &service, const QString &account, const QByteArray &data)
{
    KeychainPrimitives *secrets = store();
    return secrets ? secrets->update(service, account, data) : KeychainStatus::missingEntitlement;
}

qint32 SecretServiceKeychainModule::add(const QString &service, const QString &account, const QByteArray &data)
{
    KeychainPrimitives *secrets = store();
    return secrets ? secrets->add(service, account, data) : KeychainStatus::missingEntitlement;
}

KeychainCopyResult SecretServiceKeychainModule::copy(const QString &service, const QString &account)
{
    KeychainPrimitives *secrets = store();
    return secrets ? secrets->copy(service, account) : KeychainCopyResult{KeychainStatus::missingEntitlement, {}};
}

qint32 SecretServiceKeychainModule::remove(const QString &service, const QString &account)
{
    KeychainPrimitives *secrets = store();
    return secrets ? secrets->remove(service, account) : KeychainStatus::missingEntitlement;
}

} // namespace tindrel
