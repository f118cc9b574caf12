#pragma once

#include "backend/MacRetentionLimitsDTO.h"
#include "backend/MacRetentionSettingsResponseDTO.h"
#include "core/TaskScope.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>

#include <optional>
#include <utility>

namespace tindrel {

class RetentionSettingsService;

// The retention section of the settings: the days being edited, the backend's limits, the
// values last loaded or saved (the baseline), and the progress and outcome of a load or save.
// Only values from the backend are clamped; the steppers keep the user's edits in range.
// Main thread only.
class RetentionSettingsViewModel : public QObject {
    Q_OBJECT
public:
    using Pair = std::pair<qint64, qint64>; // (audio days, text days)

    // `service` null: one of its own over the shared authentication service and the bundle
    // configuration. A given service must outlive the model.
    explicit RetentionSettingsViewModel(RetentionSettingsService *service = nullptr, QObject *parent = nullptr);

    qint64 audioDays() const { return m_audioDays; }
    void setAudioDays(qint64 days);
    qint64 textDays() const { return m_textDays; }
    void setTextDays(qint64 days);
    const MacRetentionLimitsDTO &limits() const { return m_limits; }
    bool isLoading() const { return m_isLoading; }
    bool isSaving() const { return m_isSaving; }
    const std::optional<QString> &errorMessage() const { return m_errorMessage; }
    const std::optional<QString> &successMessage() const { return m_successMessage; }
    bool needsAuth() const { return m_needsAuth; }
    const std::optional<Pair> &baseline() const { return m_baseline; }

    // The save button: a baseline exists, the values differ from it, and no save runs.
    bool isSaveEnabled() const;

    // Never throw; every outcome ends up in the fields.
    QCoro::Task<void> load();
    QCoro::Task<void> save();

signals:
    void changed();

private:
    void apply(const MacRetentionSettingsResponseDTO &reply);

    QPointer<RetentionSettingsService> m_service;
    qint64 m_audioDays = 7;
    qint64 m_textDays = 90;
    MacRetentionLimitsDTO m_limits;
    bool m_isLoading = false;
    bool m_isSaving = false;
    std::optional<QString> m_errorMessage;
    std::optional<QString> m_successMessage;
    bool m_needsAuth = false;
    std::optional<Pair> m_baseline;
    TaskScope m_scope{QStringLiteral("RetentionSettings")};
};

} // namespace tindrel
