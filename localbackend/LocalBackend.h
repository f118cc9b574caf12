#pragma once

#include "BackendContext.h"
#include "HttpRequest.h"
#include "HttpServer.h"

#include "core/Clock.h"

#include <QJsonObject>
#include <QObject>
#include <QUrl>

#include <memory>

namespace tindrel::localbackend {

class AuthApi;
class Billing;
class BillingWebhook;
class DataRemoval;
class Database;
class FunctionsApi;
class FunctionsForwarder;
class TranscriptionEndpoint;
class UserMirror;
class SpeechProvider;
class ObjectStore;
class PendingResponse;
class RealtimeHub;
class RecognitionQueue;
class SpeechRecognizer;
class StorageApi;
class Sweeper;
class TestControls;

// One process, one port: the auth, storage, edge-function and realtime services of the
// hosted backend, as far as the app uses them, over a SQLite database. Listens on the
// loopback interface only.
class LocalBackend : public QObject {
public:
    struct Options {
        quint16 port = 0;    // 0: any free port
        QString dataDir;     // database and objects; ignored with `memory`
        bool memory = false; // keep nothing on disk
        int jwtExpirySeconds = 3600;
        bool testControls = false;
        QString autoApproveGoogleEmail; // approve the Google page at once as this address
        bool googleLinking = false;     // the Google page may sign into accounts made otherwise
        QString modelDir;               // speech model; empty: the system's
        int passwordIterations = 0;     // 0: the hasher's default
        int realtimeIdleTimeoutMs = 60000;
        int httpRequestTimeoutMs = 20000;                          // a request must arrive without pausing longer
        int httpIdleTimeoutMs = 60000;                             // an idle keep-alive connection is closed after this
        qint64 storageQuotaBytes = qint64{2} * 1024 * 1024 * 1024; // audio kept per user
        int recognitionWorkers = 2;                                // recognitions running at once (each takes a core)
        int recognitionWaitTimeoutMs = 40000;                      // a recognition not started by then is given up
        QString billingDomain = QStringLiteral("lemonsqueezy.com"); // where checkout and portal links point
        QByteArray billingWebhookSecret;                            // empty: a random one kept with the data
        // The deployable backend's tests: the signing secret from this file (shared with the
        // functions), `/functions/v1/*` handed to the functions at this URL after the
        // gateway's checks, and accounts mirrored into that PostgreSQL's auth.users.
        QString jwtSecretFile;
        QUrl functionsUrl;
        QString mirrorUsers;
        // Recognition by an OpenAI-compatible service instead of this server's own recogniser.
        QUrl recognizerUrl; // up to and including "/v1"
        QByteArray recognizerKey;
        QString recognizerModel;
        Clock clock = systemClock();
    };

    explicit LocalBackend(Options options, QObject *parent = nullptr);
    ~LocalBackend() override;

    // Opens the database and starts listening; false with the reason in `error`.
    bool start(QString *error);

    quint16 port() const { return m_port; }
    QString baseUrl() const { return m_context.baseUrl; }
    QByteArray anonKey() const { return m_context.anonKey; }
    AuthApi &auth() { return *m_auth; }
    // With the test controls: the file (mode 0600) that holds the key their requests must
    // carry in `testKeyHeader`; written at start, removed when the server ends.
    QString testKeyFile() const { return m_testKeyFile; }
    static constexpr const char *testKeyHeader = "X-Tindrel-Test-Key";

    // A bundle configuration that points the app at this server.
    QJsonObject bundleConfig() const;

private:
    void dispatch(const HttpRequest &request, const std::shared_ptr<PendingResponse> &response);
    void route(const HttpRequest &request, const std::shared_ptr<PendingResponse> &response);
    // The gateway's API-key check; an error reply when the key is missing or wrong.
    bool checkApiKey(const HttpRequest &request, const std::shared_ptr<PendingResponse> &response) const;
    // The route's refusal of a body this large, in its own error shape, before it is read.
    std::optional<HttpReply> refuseBody(const HttpRequest &head, qint64 length) const;
    bool loadSecrets(QString *error);
    HttpReply deleteUserAsAdmin(const QString &userId, const HttpRequest &request);
    bool writeTestKey(QString *error);
    bool hasTestKey(const HttpRequest &request) const;
    QByteArray billingWebhookSecret();

    Options m_options;
    BackendContext m_context;
    std::unique_ptr<Database> m_db;
    std::unique_ptr<ObjectStore> m_objects;
    std::unique_ptr<DataRemoval> m_removal;
    std::unique_ptr<Billing> m_billing;
    std::unique_ptr<BillingWebhook> m_billingWebhook;
    std::unique_ptr<SpeechRecognizer> m_recognizer;
    std::unique_ptr<RecognitionQueue> m_recognition;
    std::unique_ptr<AuthApi> m_auth;
    std::unique_ptr<StorageApi> m_storage;
    FunctionsApi *m_functions = nullptr;
    RealtimeHub *m_realtime = nullptr;
    Sweeper *m_sweeper = nullptr;
    std::unique_ptr<TestControls> m_controls;
    std::unique_ptr<UserMirror> m_mirror;
    std::unique_ptr<SpeechProvider> m_speech;
    FunctionsForwarder *m_forwarder = nullptr;
    std::unique_ptr<TranscriptionEndpoint> m_transcriptionEndpoint;
    QByteArray m_testKey;
    QString m_testKeyFile;
    HttpServer m_server;
    quint16 m_port = 0;
};

} // namespace tindrel::localbackend
