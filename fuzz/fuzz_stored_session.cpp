// The stored session records: the backend client's session (from its session storage), the
// keychain record of the authentication service, and the token payload read from them.
// The first byte picks the reader, the rest is the stored bytes.

#include "FuzzInput.h"

#include "auth/AuthService.h"
#include "backend/EphemeralSupabaseAuthStorage.h"
#include "supabase/ClientContext.h"
#include "supabase/Session.h"
#include "supabase/SupabaseAuthClient.h"

#include <QDateTime>

#include <limits>

#include <memory>

using namespace tindrel;

namespace {

const QString storageKey = QStringLiteral("sb-fuzz-auth-token");

struct Fixture {
    std::shared_ptr<EphemeralSupabaseAuthStorage> storage = std::make_shared<EphemeralSupabaseAuthStorage>();
    std::unique_ptr<supabase::SupabaseAuthClient> client;

    Fixture()
    {
        auto context = std::make_shared<supabase::ClientContext>();
        context->baseUrl = QUrl(QStringLiteral("http://127.0.0.1:1"));
        context->clock = [] { return QDateTime::fromSecsSinceEpoch(1767225600, Qt::UTC); };
        supabase::AuthOptions options;
        options.storage = storage;
        options.storageKey = storageKey;
        options.autoRefreshToken = false;
        client = std::make_unique<supabase::SupabaseAuthClient>(context, options);
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    fuzz::ensureApplication();
    static Fixture fixture;
    fuzz::FuzzInput input(data, size);
    const quint8 selector = input.byte();
    const QByteArray bytes = input.rest();
    switch (selector % 3) {
    case 0:
        fixture.storage->store(storageKey, bytes);
        if (const auto session = fixture.client->currentSession()) {
            (void)session->expiresWithin(1767225600, 90);
            (void)supabase::jwtPayload(session->accessToken);
        }
        fixture.storage->remove(storageKey);
        break;
    case 1:
        if (const auto stored = AuthService::decode(bytes))
            (void)supabase::jwtPayload(stored->accessToken);
        break;
    default:
        // A stored access token's claims: its expiry decides whether the session is renewed.
        if (const auto payload = supabase::jwtPayload(QString::fromUtf8(bytes))) {
            if (const auto expiry = supabase::jwtExpiry(*payload)) {
                supabase::Session session;
                session.expiresAt = *expiry;
                (void)session.expiresWithin(1767225600, 30);
                (void)session.expiresWithin(std::numeric_limits<qint64>::min(), 30);
            }
        }
        break;
    }
    return 0;
}
