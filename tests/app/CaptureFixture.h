/*
 * Builds a signed-in AppState against a test-started backend: a backend client with in-memory
 * session storage and a shared shifted clock, an AuthService over two in-memory keychains, and the
 * state wired to that service. signIn has to succeed before transcriptions run. The other helpers
 * drive the backend's control endpoints to inject faults, queue transcripts, set user flags and
 * read or clear its recorded requests, which the counting helpers filter. The clock shift and
 * captured log lines are process-wide statics that every fixture shares.
 */
#pragma once

// A signed-in AppState against a local backend that the test starts: the real authentication
// service over a real backend client, the real pipeline, the keychain in memory.
#include "MemorySessionStorage.h"
#include "support/BackendProcess.h"

#include "app/AppState.h"
#include "auth/AuthService.h"
#include "auth/KeychainPrimitives.h"
#include "auth/KeychainStatus.h"
#include "backend/TranscribeService.h"
#include "capture/AutoPasteService.h"
#include "capture/ClipboardService.h"
#include "capture/HotkeyManager.h"
#include "capture/RecordingService.h"
#include "core/Log.h"
#include "core/MemoryPreferences.h"
#include "supabase/SupabaseClient.h"
#include "support/TestSupport.h"

#include <QJsonArray>
#include <QMap>
#include <QMutex>
#include <QSignalSpy>

namespace tindrel::test {

// One secret store in memory.
class MemoryKeychain final : public KeychainPrimitives {
public:
    // Unlike add, update fails with itemNotFound when nothing is stored under the key, the service
    // and account joined by '|'.
    qint32 update(const QString &service, const QString &account, const QByteArray &data) override
    {
        QMutexLocker locker(&m_lock);
        if (!m_items.contains(service + u'|' + account))
            return KeychainStatus::itemNotFound;
        m_items[service + u'|' + account] = data;
        return KeychainStatus::success;
    }
    // Overwrites any item already stored under the same key.
    qint32 add(const QString &service, const QString &account, const QByteArray &data) override
    {
        QMutexLocker locker(&m_lock);
        m_items[service + u'|' + account] = data;
        return KeychainStatus::success;
    }
    KeychainCopyResult copy(const QString &service, const QString &account) override
    {
        QMutexLocker locker(&m_lock);
        const auto it = m_items.constFind(service + u'|' + account);
        if (it == m_items.cend())
            return {KeychainStatus::itemNotFound, {}};
        return {KeychainStatus::success, *it};
    }
    qint32 remove(const QString &service, const QString &account) override
    {
        QMutexLocker locker(&m_lock);
        // Success only when an item was actually removed; a second remove of the same key reports
        // itemNotFound.
        return m_items.remove(service + u'|' + account) ? KeychainStatus::success : KeychainStatus::itemNotFound;
    }
    int size() const
    {
        QMutexLocker locker(&m_lock);
        return static_cast<int>(m_items.size());
    }

private:
    // Mutable so that the const size can lock; every member function takes it before touching the
    // map.
    mutable QMutex m_lock;
    QMap<QString, QByteArray> m_items;
};

// Log lines of the process, for the checks on what the controller wrote.
inline QStringList &capturedLogLines()
{
    // A function-local static: one list for the whole test process, shared by every fixture and
    // never cleared here.
    static QStringList lines;
    return lines;
}
inline void captureLogLine(const QString &line) { capturedLogLines().append(line); }

// How far the client's clock (and the authentication service's) runs ahead of the real one.
inline qint64 &clockShift()
{
    // In seconds, as shiftedNow passes it to addSecs: a shift of 3600 makes both the client and
    // the authentication service see an hour ahead.
    static qint64 shift = 0;
    return shift;
}
inline QDateTime shiftedNow() { return QDateTime::currentDateTimeUtc().addSecs(clockShift()); }

struct CaptureFixture {
    // One password for every account the fixture creates.
    static inline const QString password = tindrel::test::markedPassword;

    tindrel::test::BackendProcess &backend;
    // Preset so that the state reads microphone consent as already authorized.
    MemoryPreferences preferences{QVariantMap{{QStringLiteral("microphoneConsent"), QStringLiteral("authorized")}}};
    // The Secret Service and the file store of the keychain layer.
    std::shared_ptr<MemoryKeychain> keychain = std::make_shared<MemoryKeychain>();
    std::shared_ptr<MemoryKeychain> fileKeychain = std::make_shared<MemoryKeychain>();
    std::unique_ptr<supabase::SupabaseClient> client;
    std::unique_ptr<AuthService> auth;
    std::unique_ptr<AppState> state;
    QString email;
    // Every status line the state showed, in order.
    QStringList statusLines;

    CaptureFixture(tindrel::test::BackendProcess &server, const QString &account) : backend(server), email(account)
    {
        // Reset so that each fixture starts on the real clock even after an earlier test moved it.
        clockShift() = 0;
        supabase::SupabaseClientOptions options;
        options.auth.storage = std::make_shared<MemorySessionStorage>();
        // Without automatic refresh, token refresh requests come only from what the test or the
        // state does, which keeps refreshGrants countable.
        options.auth.autoRefreshToken = false;
        options.global.requestTimeout = std::chrono::seconds(20);
        // The same shifted clock goes to the client here and to AuthService below, so both agree
        // on token expiry.
        options.global.clock = shiftedNow;
        client = std::make_unique<supabase::SupabaseClient>(backend.baseUrl(), backend.anonKey(), options);
        const QJsonObject bundle{{"CFBundleIdentifier", "app.tindrel.test"},
                                 {"SupabaseURL", backend.baseUrl()},
                                 {"SupabaseAnonKey", QString::fromLatin1(backend.anonKey())}};
        auth = std::make_unique<AuthService>(client->auth(), KeychainItem::Primitives{keychain, fileKeychain}, bundle,
                                             shiftedNow);
        // No arguments, so the state does not run in UI-testing mode.
        state = std::make_unique<AppState>(preferences, bundle, QStringList{});
        state->setAuthService(*auth);
        // The state is the connection's context, so the lambda stops firing once the state is
        // destroyed; each change appends the state's current text.
        QObject::connect(state.get(), &AppState::statusMessageChanged, state.get(),
                         [this] { statusLines.append(state->statusMessageText()); });
    }

    ~CaptureFixture()
    {
        // A run still going would resume into a destroyed state; let it end first.
        if (state)
            QTRY_VERIFY_WITH_TIMEOUT(!state->isTranscribing(), 60000);
    }

    // Creates the account (once per e-mail) and signs in as the app does.
    bool signIn()
    {
        // The creation result is ignored, so a call for an account that already exists still goes
        // on to sign in.
        backend.control("POST", QStringLiteral("/users"), {{"email", email}, {"password", password}});
        const auto session = run(client->auth().signInWithPassword(email, password));
        if (session.error)
            return false;
        const supabase::Session value = session.get();
        // Returns false on a sign-in error or when the tokens cannot be stored, and in both cases
        // leaves the state's token and e-mail untouched.
        if (!auth->storeTokens(email, value.accessToken, value.refreshToken, backend.baseUrl()))
            return false;
        state->setAccessToken(value.accessToken);
        state->setUserEmail(email);
        return true;
    }

    // Short request time-outs and no waits between attempts.
    void useTranscriberTimeout(std::chrono::milliseconds timeout)
    {
        TranscribeService::Timing timing;
        timing.requestTimeout = timeout;
        // The sleep coroutine returns at once, so retries follow each other without delay.
        timing.sleep = [](std::chrono::milliseconds, CancellationToken) -> QCoro::Task<void> { co_return; };
        AppState::CaptureServices services;
        services.transcriber = std::make_unique<TranscribeService>(timing);
        state->replaceCaptureServices(std::move(services));
    }

    void fault(const QJsonObject &fault) { backend.control("POST", QStringLiteral("/faults"), fault); }
    void queueTranscripts(const QStringList &texts)
    {
        backend.control("POST", QStringLiteral("/transcripts"), {{"texts", QJsonArray::fromStringList(texts)}});
    }
    void setFlags(const QJsonObject &flags)
    {
        backend.control("POST", QStringLiteral("/user-flags"), {{"email", email}, {"flags", flags}});
    }
    void forgetRequests() { backend.control("DELETE", QStringLiteral("/requests")); }
    QJsonArray requests() const
    {
        // The backend's request log since the last forgetRequests call.
        return backend.control("GET", QStringLiteral("/requests")).value("requests").toArray();
    }
    // Calls of the "transcribe" function with this action ("" counts every call).
    int transcribeCalls(const QString &action = {}) const
    {
        int count = 0;
        for (const QJsonValue &entry : requests()) {
            const QJsonObject request = entry.toObject();
            if (request.value("path").toString() != QLatin1String("/functions/v1/transcribe"))
                continue;
            // The action is read from the request's JSON body.
            if (action.isEmpty() || request.value("json").toObject().value("action").toString() == action)
                ++count;
        }
        return count;
    }
    // Counts token requests whose query has grant_type refresh_token; password sign-ins go to the
    // same path and are not counted.
    int refreshGrants() const
    {
        int count = 0;
        for (const QJsonValue &entry : requests()) {
            const QJsonObject request = entry.toObject();
            if (request.value("path").toString() == QLatin1String("/auth/v1/token")
                && request.value("query").toObject().value("grant_type").toString() == QLatin1String("refresh_token"))
                ++count;
        }
        return count;
    }

    // Runs one transcription of `file` to its end.
    void transcribe(const QString &file, bool limitReached = false, double duration = 2.0)
    {
        // Waits up to 90 seconds; an unfinished run fails the check below.
        const auto outcome = run(state->transcribeRecording(QUrl::fromLocalFile(file), limitReached, duration),
                                 std::chrono::seconds(90));
        // QVERIFY returns from this function on failure, so the second check runs only after a
        // finished run.
        QVERIFY(outcome.finished);
        QVERIFY(!state->isTranscribing());
    }
};

} // namespace tindrel::test
