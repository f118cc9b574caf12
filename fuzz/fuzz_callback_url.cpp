// Sign-in callback URLs as a browser or another launch hands them over: matching against the
// awaited callback, then the backend client's reading of the query and the fragment in both
// flows. Input: a flags byte (flow, whether a PKCE verifier is stored), then the URL text.
// Sign-ins that get as far as the network meet a closed loopback port.

#include "FuzzInput.h"

#include "auth/MacOAuthExternalBrowserFlow.h"
#include "backend/EphemeralSupabaseAuthStorage.h"
#include "supabase/AuthError.h"
#include "supabase/ClientContext.h"
#include "supabase/SupabaseAuthClient.h"

#include <QCoroTask>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QNetworkAccessManager>

#include <memory>

using namespace tindrel;

namespace {

const QString storageKey = QStringLiteral("sb-fuzz-auth-token");

struct Fixture {
    QNetworkAccessManager network;
    std::shared_ptr<EphemeralSupabaseAuthStorage> storage = std::make_shared<EphemeralSupabaseAuthStorage>();
    std::unique_ptr<supabase::SupabaseAuthClient> pkce;
    std::unique_ptr<supabase::SupabaseAuthClient> implicit;

    Fixture()
    {
        auto context = std::make_shared<supabase::ClientContext>();
        context->baseUrl = QUrl(QStringLiteral("http://127.0.0.1:1"));
        context->apiKey = QStringLiteral("sb_publishable_fuzz");
        context->network = &network;
        context->requestTimeout = std::chrono::milliseconds(2000);
        context->clock = [] { return QDateTime::fromSecsSinceEpoch(1767225600, Qt::UTC); };
        supabase::AuthOptions options;
        options.storage = storage;
        options.storageKey = storageKey;
        options.autoRefreshToken = false;
        options.flowType = supabase::AuthFlowType::Pkce;
        pkce = std::make_unique<supabase::SupabaseAuthClient>(context, options);
        options.flowType = supabase::AuthFlowType::Implicit;
        implicit = std::make_unique<supabase::SupabaseAuthClient>(context, options);
    }
};

// Runs a sign-in to its end (bounded), whatever it throws.
void finish(QCoro::Task<supabase::Session> signIn)
{
    bool done = false;
    auto waiter = [](QCoro::Task<supabase::Session> task, bool *flag) -> QCoro::Task<void> {
        try {
            co_await std::move(task);
        } catch (const std::exception &error) {
            (void)error.what();
        }
        *flag = true;
    }(std::move(signIn), &done);
    const QDeadlineTimer deadline(10000);
    while (!done && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    fuzz::ensureApplication();
    static Fixture fixture;
    fuzz::FuzzInput input(data, size);
    const quint8 flags = input.byte();
    const QUrl url(QString::fromUtf8(input.rest()));

    (void)MacOAuthExternalBrowserFlow::matchesCallbackURL(url, QUrl(QStringLiteral("tindrel://auth-callback")));

    supabase::SupabaseAuthClient &client = (flags & 1) != 0 ? *fixture.implicit : *fixture.pkce;
    if ((flags & 2) != 0)
        fixture.storage->store(storageKey + QStringLiteral("-code-verifier"), "fuzz-verifier");
    finish(client.sessionFromUrl(url));
    fixture.storage->remove(storageKey);
    fixture.storage->remove(storageKey + QStringLiteral("-code-verifier"));
    return 0;
}
