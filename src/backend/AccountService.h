#pragma once

#include "backend/AccountServiceError.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QObject>

#include <chrono>
#include <optional>

namespace tindrel {

class AuthService;

// Asks the backend to delete the signed-in user's account with all its data ("delete-account")
// and says why when it did not. Throws AccountServiceError, the authentication service's
// failures and TransportError. Nothing is retried.
class AccountService : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds defaultRequestTimeout{60'000};

    // `auth` null: AuthService::shared(), resolved at each call.
    explicit AccountService(AuthService *auth, std::optional<QJsonObject> bundleInfo,
                            std::chrono::milliseconds requestTimeout = defaultRequestTimeout,
                            QObject *parent = nullptr);

    // Returns once the backend confirmed the deletion.
    QCoro::Task<void> deleteAccount();

    // The outcome of a reply with this status and body: nothing for a success, else the error.
    static std::optional<AccountServiceError> classify(int status, const QByteArray &body);

private:
    AuthService *m_auth;
    std::optional<QJsonObject> m_bundleInfo;
    std::chrono::milliseconds m_requestTimeout;
    QNetworkAccessManager m_network;
};

} // namespace tindrel
