#pragma once

#include "auth/KeychainPrimitives.h"

#include <memory>
#include <mutex>

namespace tindrel {

// The Secret Service keychain as the app sees it. SecretServiceKeychainPrimitives lives in a
// module of its own (libtindrel_secretservice.so), loaded by the first call on the keychain
// worker: libsecret brings GIO, GObject and five more libraries whose loading and set-up
// every launch paid before its first frame, while the keychain is needed only after it.
// Without the module every call answers missingEntitlement, as without a Secret Service, so
// the file store takes over.
class SecretServiceKeychainModule final : public KeychainPrimitives {
public:
    SecretServiceKeychainModule();
    ~SecretServiceKeychainModule() override;

    qint32 update(const QString &service, const QString &account, const QByteArray &data) override;
    qint32 add(const QString &service, const QString &account, const QByteArray &data) override;
    KeychainCopyResult copy(const QString &service, const QString &account) override;
    qint32 remove(const QString &service, const QString &account) override;

private:
    // The module's store, made on first use; none when the module cannot be loaded.
    KeychainPrimitives *store();

    std::once_flag m_loaded;
    std::unique_ptr<KeychainPrimitives> m_store;
};

// The module's one exported function; `version` guards against a module of another build.
using CreateSecretServiceKeychain = KeychainPrimitives *(*)(int version);
inline constexpr char createSecretServiceKeychainSymbol[] = "tindrel_create_secret_service_keychain";
inline constexpr int secretServiceKeychainVersion = 1;

} // namespace tindrel
