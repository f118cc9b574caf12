/*
 * Builds the local backend's services in memory, wired as the server wires them, and signs in one
 * user so that fuzzed requests can carry real tokens. The members are built in declaration order,
 * so each service comes after the database, object store or recognizer it takes. The constructor
 * then fills the shared context before making the APIs that take it, creates the user, and signs
 * in through the same token handler that fuzzed requests reach. `call` waits for handlers that
 * answer later, and `withTokens` puts the live credentials into fuzzed text.
 */
#pragma once

#include "AuthApi.h"
#include "BackendContext.h"
#include "Billing.h"
#include "BillingWebhook.h"
#include "DataRemoval.h"
#include "FunctionsApi.h"
#include "HttpReply.h"
#include "Jwt.h"
#include "LocalSpeechProvider.h"
#include "ObjectStore.h"
#include "RecognitionQueue.h"
#include "SpeechRecognizer.h"
#include "StorageApi.h"
#include "db/Database.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QJsonDocument>
#include <QJsonObject>

#include <memory>
#include <optional>

namespace tindrel::fuzz {

// The local backend's services wired as the server wires them, in memory, with one signed-in
// user. Frames and bodies that carry "$USER", "$ANON" or "$SERVICE" get that user's access
// token or the project keys in their place (the fuzzer cannot forge a signature), and "$ID"
// the user's id.
struct LocalBackendFixture {
    localbackend::Database db{QString()};
    localbackend::ObjectStore objects{QString()};
    localbackend::DataRemoval removal{db, objects};
    // The webhook secret is reused by the harness to sign webhook bodies through
    // `signingSecret()`, so fuzzed JSON gets past the signature check.
    localbackend::Billing billing{db, QStringLiteral("lemonsqueezy.com"),
                                  QByteArrayLiteral("fuzz-webhook-secret-of-at-least-32-bytes")};
    localbackend::BackendContext context;
    std::unique_ptr<localbackend::AuthApi> auth;
    std::unique_ptr<localbackend::StorageApi> storage;
    // No speech model: a transcription stops after its upload is decoded.
    localbackend::SpeechRecognizer recognizer{QStringLiteral("/nonexistent")};
    localbackend::RecognitionQueue recognition{recognizer, localbackend::RecognitionQueue::Limits{}};
    localbackend::LocalSpeechProvider speech{recognizer, recognition};
    std::unique_ptr<localbackend::FunctionsApi> functions;
    std::unique_ptr<localbackend::BillingWebhook> webhook;
    QString userId;
    QByteArray userToken;

    LocalBackendFixture()
    {
        context.db = &db;
        context.objects = &objects;
        context.removal = &removal;
        context.billing = &billing;
        // This must be set before `key` runs below, since both project keys are signed with it.
        context.jwtSecret = QByteArrayLiteral("fuzz-jwt-secret-fuzz-jwt-secret-fuzz-jwt-secret");
        context.baseUrl = QStringLiteral("http://127.0.0.1:54329");
        context.anonKey = key("anon");
        context.serviceKey = key("service_role");
        auth = std::make_unique<localbackend::AuthApi>(context);
        auth->setPasswordIterations(1);
        storage = std::make_unique<localbackend::StorageApi>(context);
        functions = std::make_unique<localbackend::FunctionsApi>(context, *auth, *storage, speech);
        webhook = std::make_unique<localbackend::BillingWebhook>(context);
        // Writes the new user's id into `userId`, which `$ID` substitution uses.
        auth->createUser(QStringLiteral("fuzz@example.com"), QStringLiteral("fuzz-password"), &userId);
        localbackend::HttpRequest signIn;
        signIn.method = "POST";
        signIn.path = QStringLiteral("/auth/v1/token");
        signIn.query.addQueryItem(QStringLiteral("grant_type"), QStringLiteral("password"));
        signIn.headers.append({QByteArray("Content-Type"), QByteArray("application/json")});
        signIn.peerAddress = QStringLiteral("127.0.0.1");
        signIn.body = R"({"email":"fuzz@example.com","password":"fuzz-password"})";
        // The sign-in goes through the same handler and `call` path as fuzzed requests; the token
        // comes from the `access_token` field of the reply.
        const auto reply = call([&](const localbackend::AuthApi::Respond &respond) {
            auth->handle(QStringLiteral("/token"), signIn, respond);
        });
        if (reply)
            userToken = QJsonDocument::fromJson(reply->body).object().value("access_token").toString().toUtf8();
        // Every later case sends this token, so an empty one ends the process rather than fuzzing
        // unauthenticated.
        if (userToken.isEmpty())
            qFatal("The fuzz fixture could not sign in");
    }

    QByteArray key(const char *role) const
    {
        // iat is 1767225600 and exp adds 10*365*24*3600 = 315360000 seconds, giving 2082585600, so
        // the keys stay valid for any clock the fixture uses.
        return localbackend::Jwt::sign(
            QJsonObject{
                {"iss", "supabase"}, {"role", role}, {"iat", 1767225600}, {"exp", 1767225600 + 10LL * 365 * 24 * 3600}},
            context.jwtSecret);
    }

    QByteArray withTokens(QByteArray text) const
    {
        // Replacements run in place, in this order, on the copy taken by value; text with no
        // placeholders comes back unchanged.
        return text.replace("$USER", userToken)
            .replace("$ANON", context.anonKey)
            .replace("$SERVICE", context.serviceKey)
            .replace("$ID", userId.toUtf8());
    }

    // Runs a handler that answers through a callback, maybe from a worker thread's result, and
    // waits (bounded) for its answer.
    template<typename Start>
    std::optional<localbackend::HttpReply> call(Start start)
    {
        // The answer is held by a shared pointer that the callback copies, so a reply that comes
        // after the deadline writes into live storage, not into a returned stack frame.
        auto answer = std::make_shared<std::optional<localbackend::HttpReply>>();
        start([answer](const localbackend::HttpReply &reply) { *answer = reply; });
        const QDeadlineTimer deadline(10000);
        // Events are pumped in slices of at most 5 ms until the answer arrives or 10 s pass; on
        // timeout the result is an empty optional.
        while (!*answer && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        return *answer;
    }
};

} // namespace tindrel::fuzz
