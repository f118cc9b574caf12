#pragma once

// A backend client and authentication service signed in against a scripted server, for the
// services that ask for a session and a token before they build their request.
#include "auth/AuthService.h"
#include "supabase/SupabaseClient.h"
#include "support/MemoryKeychainStore.h"
#include "support/ScriptedHttpServer.h"
#include "support/TestSupport.h"

#include "../supabase/MemorySessionStorage.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <memory>

struct SignedInFixture {
    static constexpr const char *accessToken = "access-token-1";

    std::unique_ptr<tindrel::test::ScriptedHttpServer> server = std::make_unique<tindrel::test::ScriptedHttpServer>();
    // The Secret Service and the file store: two stores, as a save into the first clears the
    // second.
    std::shared_ptr<tindrel::test::MemoryKeychainStore> keychain =
        std::make_shared<tindrel::test::MemoryKeychainStore>();
    std::shared_ptr<tindrel::test::MemoryKeychainStore> fileKeychain =
        std::make_shared<tindrel::test::MemoryKeychainStore>();
    std::unique_ptr<supabase::SupabaseClient> client;
    std::unique_ptr<tindrel::AuthService> auth;
    QJsonObject bundle;
    // The client's realtime settings (set before `start`).
    supabase::RealtimeOptions realtime;

    // Listens, builds the client and the service, and signs in unless told not to.
    bool start(bool signIn = true)
    {
        if (!server->listen())
            return false;
        supabase::SupabaseClientOptions options;
        options.auth.storage = std::make_shared<MemorySessionStorage>();
        options.auth.autoRefreshToken = false;
        options.global.requestTimeout = std::chrono::seconds(3);
        options.realtime = realtime;
        client = std::make_unique<supabase::SupabaseClient>(QUrl(server->url()), "anon-key", options);
        bundle = QJsonObject{{"SupabaseURL", server->url() + QStringLiteral(" \n")},
                             {"SupabaseAnonKey", "anon-key"},
                             {"CFBundleIdentifier", "app.tindrel.test"}};
        auth = std::make_unique<tindrel::AuthService>(
            client->auth(), tindrel::KeychainItem::Primitives{keychain, fileKeychain}, bundle);
        if (!signIn)
            return true;
        const QJsonObject session{{"access_token", accessToken},
                                  {"refresh_token", "refresh-1"},
                                  {"token_type", "bearer"},
                                  {"expires_in", 3600},
                                  {"user", QJsonObject{{"id", "user-1"}, {"email", "a@example.com"}}}};
        server->enqueue("/auth/v1/token",
                        tindrel::test::ScriptedReply::json(200, QJsonDocument(session).toJson(QJsonDocument::Compact)));
        const auto outcome = tindrel::test::run(client->auth().signInWithPassword("a@example.com", "pw"));
        server->clearRequests();
        return outcome.value.has_value();
    }
};
