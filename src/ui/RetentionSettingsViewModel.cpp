#include "ui/RetentionSettingsViewModel.h"

#include "auth/AuthServiceError.h"
#include "backend/MacRetentionSettingsServiceError.h"
#include "backend/RetentionSettingsService.h"
#include "backend/TransportError.h"
#include "core/BundleInfo.h"
#include "core/DecodingError.h"
#include "core/Localizer.h"

namespace tindrel {
namespace {

bool isUnauthorized(const std::exception_ptr &failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const MacRetentionSettingsServiceError &error) {
        return error.code() == MacRetentionSettingsServiceError::Code::unauthorized;
    } catch (...) {
        return false;
    }
}

QString describe(const std::exception_ptr &failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const MacRetentionSettingsServiceError &error) {
        return error.description();
    } catch (const AuthServiceError &error) {
        return error.description();
    } catch (const TransportError &error) {
        return error.description();
    } catch (const DecodingError &error) {
        return error.description();
    } catch (const std::exception &error) {
        return QString::fromUtf8(error.what());
    } catch (...) {
        return MacRetentionSettingsServiceError::httpError(-1, QStringLiteral("Invalid response")).description();
    }
}

} // namespace

RetentionSettingsViewModel::RetentionSettingsViewModel(RetentionSettingsService *service, QObject *parent)
    : QObject(parent),
      m_service(service ? service
                        : new RetentionSettingsService(nullptr, BundleInfo::main(),
                                                       RetentionSettingsService::defaultRequestTimeout, this))
{}

void RetentionSettingsViewModel::setAudioDays(qint64 days)
{
    if (days == m_audioDays)
        return;
    m_audioDays = days;
    emit changed();
}

void RetentionSettingsViewModel::setTextDays(qint64 days)
{
    if (days == m_textDays)
        return;
    m_textDays = days;
    emit changed();
}

bool RetentionSettingsViewModel::isSaveEnabled() const
{
    return m_baseline && *m_baseline != Pair(m_audioDays, m_textDays) && !m_isSaving;
}

void RetentionSettingsViewModel::apply(const MacRetentionSettingsResponseDTO &reply)
{
    if (reply.limits)
        m_limits = *reply.limits;
    m_audioDays = m_limits.audio.clamp(reply.settings.audioRetentionDays);
    m_textDays = m_limits.text.clamp(reply.settings.textRetentionDays);
    m_baseline = Pair(m_audioDays, m_textDays);
}

QCoro::Task<void> RetentionSettingsViewModel::load()
{
    QPointer<RetentionSettingsViewModel> self(this);
    m_isLoading = true;
    m_errorMessage.reset();
    m_successMessage.reset();
    m_needsAuth = false;
    emit changed();

    std::optional<MacRetentionSettingsResponseDTO> reply;
    std::exception_ptr failure;
    try {
        if (!m_service)
            throw MacRetentionSettingsServiceError::httpError(-1, QStringLiteral("Invalid response"));
        reply = co_await m_service->load();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (reply)
        apply(*reply);
    else if (isUnauthorized(failure))
        m_needsAuth = true;
    else
        m_errorMessage = describe(failure);
    m_isLoading = false;
    emit changed();
}

QCoro::Task<void> RetentionSettingsViewModel::save()
{
    if (!m_baseline || *m_baseline == Pair(m_audioDays, m_textDays))
        co_return;
    QPointer<RetentionSettingsViewModel> self(this);
    m_isSaving = true;
    m_errorMessage.reset();
    m_successMessage.reset();
    emit changed();

    std::optional<MacRetentionSettingsResponseDTO> reply;
    std::exception_ptr failure;
    try {
        if (!m_service)
            throw MacRetentionSettingsServiceError::httpError(-1, QStringLiteral("Invalid response"));
        reply = co_await m_service->save(m_audioDays, m_textDays);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (reply) {
        apply(*reply);
        m_successMessage = localized(QStringLiteral("settings_retention_saved"));
    } else if (isUnauthorized(failure)) {
        m_needsAuth = true;
        m_errorMessage = localized(QStringLiteral("settings_retention_requires_login"));
    } else {
        m_errorMessage = describe(failure);
    }
    m_isSaving = false;
    emit changed();
}

} // namespace tindrel
