#pragma once

#include "HttpReply.h"
#include "HttpRequest.h"
#include "db/UserStore.h"

#include <QJsonArray>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace tindrel::localbackend {

class AuthApi;
class BillingWebhook;
class FunctionsApi;
struct BackendContext;

// Endpoints for tests under "/__tindrel_test" (only with --test-controls): faults queued
// for a path, the next transcript texts, account switches, a movable clock, whether an object
// is stored, and the log of what clients sent (secrets redacted).
class TestControls {
public:
    static inline const QString prefix = QStringLiteral("/__tindrel_test");
    static constexpr int logCapacity = 1000;

    struct Fault {
        QByteArray method; // empty: any
        QString path;      // exact, or a prefix when it ends in '*'
        int remaining = 1;
        std::optional<int> status; // none: answer normally (after the delay)
        QByteArray body;
        QList<QPair<QByteArray, QByteArray>> headers;
        int delayMs = 0;
        bool drop = false; // close the connection without an answer
    };

    TestControls(BackendContext &context, AuthApi &auth, FunctionsApi &functions, BillingWebhook &webhook);

    // `subPath` is the path after the prefix.
    HttpReply handle(const QString &subPath, const HttpRequest &request);

    void record(const HttpRequest &request);
    // The fault due for this request, counting it down.
    std::optional<Fault> takeFault(const HttpRequest &request);

    // Called to close every realtime socket (simulates a server restart).
    void setRealtimeDisconnect(std::function<int()> disconnect) { m_realtimeDisconnect = std::move(disconnect); }
    // Called to run the sweeper at once; answers what each sweep removed.
    void setSweep(std::function<QJsonObject()> sweep) { m_sweep = std::move(sweep); }

private:
    HttpReply addFault(const QJsonObject &body);
    HttpReply createUser(const QJsonObject &body);
    HttpReply setFlags(const QJsonObject &body);
    HttpReply removeUser(const QJsonObject &body);
    HttpReply seedTranscriptions(const QJsonObject &body);
    HttpReply setPlan(const QJsonObject &body);
    HttpReply sendBillingEvent(const QJsonObject &body);
    std::optional<UserRecord> findUser(const QJsonObject &body) const;

    BackendContext &m_context;
    AuthApi &m_auth;
    FunctionsApi &m_functions;
    BillingWebhook &m_webhook;
    QList<Fault> m_faults;
    QJsonArray m_log;
    std::function<int()> m_realtimeDisconnect;
    std::function<QJsonObject()> m_sweep;
};

} // namespace tindrel::localbackend
