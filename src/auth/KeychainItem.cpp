/*
 * Stores one secret under a service and account across two backends: the Secret Service module
 * first, and the file store when that one is unavailable or has no such item. Each backend call
 * runs through KeychainSecurity::perform or performAsync with a limit and a fallback status.
 * Writes try update and then add, and a successful protected save also deletes the file copy.
 * Reads and removals go on to the file store only after missingEntitlement or itemNotFound.
 */
#include "auth/KeychainItem.h"

#include "auth/FileKeychainPrimitives.h"
#include "auth/KeychainSecurity.h"
#include "auth/KeychainStatus.h"
#include "auth/SecretServiceKeychainModule.h"

namespace tindrel {
namespace {

// The fallback result for every read job; its status is not one that triesFileStoreAfter accepts,
// so a fallback read never moves on to the file store.
const KeychainReadResult readFallback{KeychainStatus::interactionNotAllowed, std::nullopt};

// Only these two statuses send a read or removal on to the file store; an ioError or
// interactionNotAllowed from the first backend ends the operation.
bool triesFileStoreAfter(qint32 status)
{
    return status == KeychainStatus::missingEntitlement || status == KeychainStatus::itemNotFound;
}

// The job run on the worker owns copies of everything it touches: a caller that timed out
// may be gone long before it runs.
std::function<KeychainReadResult()> copyJob(std::shared_ptr<KeychainPrimitives> primitives, QString service,
                                            QString account)
{
    return [primitives = std::move(primitives), service = std::move(service), account = std::move(account)] {
        return KeychainItem::readResult(primitives->copy(service, account));
    };
}

QCoro::Task<std::optional<QByteArray>> readAsyncFrom(KeychainItem::Primitives primitives, QString service,
                                                     QString account)
{
    using Backend = KeychainItem::Backend;
    // Same two-step order as read(), but each copy job suspends under the async limit instead of
    // blocking.
    KeychainReadResult result = co_await KeychainSecurity::performAsync(
        KeychainSecurity::asyncLimit, readFallback, copyJob(primitives.of(Backend::dataProtection), service, account));
    if (result.status == KeychainStatus::success)
        co_return result.data;
    if (!triesFileStoreAfter(result.status))
        co_return std::nullopt;
    result = co_await KeychainSecurity::performAsync(
        KeychainSecurity::asyncLimit, readFallback, copyJob(primitives.of(Backend::defaultKeychain), service, account));
    if (result.status == KeychainStatus::success)
        co_return result.data;
    co_return std::nullopt;
}

} // namespace

// Built once on first use and shared by every item given the default primitives; the file store
// lives under defaultDirectory().
const KeychainItem::Primitives &KeychainItem::systemPrimitives()
{
    static const Primitives primitives{
        std::make_shared<SecretServiceKeychainModule>(),
        std::make_shared<FileKeychainPrimitives>(FileKeychainPrimitives::defaultDirectory())};
    return primitives;
}

KeychainItem::KeychainItem(QString service, QString account, Primitives primitives)
    : service(std::move(service)), account(std::move(account)), m_primitives(std::move(primitives))
{}

KeychainReadResult KeychainItem::readResult(const KeychainCopyResult &copy)
{
    // A successful copy whose value is not a byte array still reads as no data, though the status
    // stays success.
    if (copy.status == KeychainStatus::success && copy.value.typeId() == QMetaType::QByteArray)
        return {copy.status, copy.value.toByteArray()};
    return {copy.status, std::nullopt};
}

qint32 KeychainItem::write(Backend backend, const QByteArray &data) const
{
    const auto &primitives = m_primitives.of(backend);
    // The job captures copies of the pointer, names and data, so it stays valid if it runs after
    // this call returned.
    const qint32 updated =
        KeychainSecurity::perform(KeychainSecurity::blockingLimit, KeychainStatus::interactionNotAllowed,
                                  [primitives, service = service, account = account, data] {
                                      return primitives->update(service, account, data);
                                  });
    // Any status other than itemNotFound is final. Example: the first save gets itemNotFound from
    // update and returns whatever add answers.
    if (updated != KeychainStatus::itemNotFound)
        return updated;
    return KeychainSecurity::perform(
        KeychainSecurity::blockingLimit, KeychainStatus::interactionNotAllowed,
        [primitives, service = service, account = account, data] { return primitives->add(service, account, data); });
}

KeychainReadResult KeychainItem::copy(Backend backend) const
{
    return KeychainSecurity::perform(KeychainSecurity::blockingLimit, readFallback,
                                     copyJob(m_primitives.of(backend), service, account));
}

qint32 KeychainItem::removeFrom(Backend backend) const
{
    const auto &primitives = m_primitives.of(backend);
    return KeychainSecurity::perform(
        KeychainSecurity::blockingLimit, KeychainStatus::interactionNotAllowed,
        [primitives, service = service, account = account] { return primitives->remove(service, account); });
}

bool KeychainItem::save(const QByteArray &data) const
{
    const qint32 status = write(Backend::dataProtection, data);
    if (status == KeychainStatus::success) {
        // Clears a copy left in the file store from a time without a Secret Service.
        removeFrom(Backend::defaultKeychain);
        return true;
    }
    // Only an unavailable protected store falls back to the file store; any other failure, such as
    // a time-out, reports not saved.
    if (status == KeychainStatus::missingEntitlement)
        return write(Backend::defaultKeychain, data) == KeychainStatus::success;
    return false;
}

std::optional<QByteArray> KeychainItem::read() const
{
    KeychainReadResult result = copy(Backend::dataProtection);
    if (result.status == KeychainStatus::success)
        return result.data;
    if (!triesFileStoreAfter(result.status))
        return std::nullopt;
    result = copy(Backend::defaultKeychain);
    if (result.status == KeychainStatus::success)
        return result.data;
    return std::nullopt;
}

QCoro::Task<std::optional<QByteArray>> KeychainItem::readAsync() const
{
    return readAsyncFrom(m_primitives, service, account);
}

void KeychainItem::remove() const
{
    const qint32 status = removeFrom(Backend::dataProtection);
    // The file copy is also removed when the protected delete succeeded or found nothing there.
    if (status == KeychainStatus::success || triesFileStoreAfter(status))
        removeFrom(Backend::defaultKeychain);
}

} // namespace tindrel
