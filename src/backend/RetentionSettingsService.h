#pragma once

#include "backend/MacRetentionSettingsResponseDTO.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QObject>

#include <chrono>
#include <optional>

namespace tindrel {

class AuthService;

// The client of "retention-settings": how many days the backend keeps the user's audio and
// texts, within the limits it reports. Throws MacRetentionSettingsServiceError, the
// authentication service's failures, TransportError and DecodingError. Holds nothing
// between calls.
class RetentionSettingsService : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds defaultRequestTimeout{60'000};

    // `auth` null: AuthService::shared(), resolved at each call. `bundleInfo` is the bundle
    // configuration (BundleInfo::main() in the app).
    explicit RetentionSettingsService(AuthService *auth, std::optional<QJsonObject> bundleInfo,
                                      std::chrono::milliseconds requestTimeout = defaultRequestTimeout,
                                      QObject *parent = nullptr);

    QCoro::Task<MacRetentionSettingsResponseDTO> load();
    QCoro::Task<MacRetentionSettingsResponseDTO> save(qint64 audioDays, qint64 textDays);

private:
    QCoro::Task<MacRetentionSettingsResponseDTO> send(QByteArray method, QByteArray body);

    AuthService *m_auth;
    std::optional<QJsonObject> m_bundleInfo;
    std::chrono::milliseconds m_requestTimeout;
    QNetworkAccessManager m_network;
};

} // namespace tindrel
