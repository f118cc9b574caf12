/*
 * Loads and saves the two retention periods through RetentionSettingsService and folds every
 * result into the model's fields, announcing each step with changed. load and save set their busy
 * flag, clear old messages and await the service through m_scope. They then apply the reply, flag
 * that sign-in is needed, or store an error text. apply is the one place that sets limits, clamps
 * the days and records the baseline.
 */
#include "ui/RetentionSettingsViewModel.h"

#include "backend/ErrorReport.h"
#include "backend/MacRetentionSettingsServiceError.h"
#include "backend/RetentionSettingsService.h"
#include "core/BundleInfo.h"
#include "core/Localizer.h"

namespace tindrel {
namespace {

bool isUnauthorized(const std::exception_ptr &failure)
{
    // The failure's type can only be inspected by rethrowing it; any other exception type counts
    // as not unauthorized.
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
    // ErrorReport::of gets the failure together with the description of an HTTP error built with
    // code -1 and an invalid-response text.
    return ErrorReport::of(
               failure,
               MacRetentionSettingsServiceError::httpError(-1, QStringLiteral("Invalid response")).description())
        .description;
}

QCoro::Task<MacRetentionSettingsResponseDTO> withoutService()
{
    // The trailing co_return makes this a coroutine, so the exception is held by the task and
    // surfaces at the co_await in load or save instead of at the call. This path is taken when
    // m_service is null, such as after a given service was destroyed.
    throw MacRetentionSettingsServiceError::httpError(-1, QStringLiteral("Invalid response"));
    co_return {};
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
    // Equal values emit nothing, so a stepper echoing the current value raises no extra changed.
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
    // With a baseline of (7, 90), editing audio to 14 enables save; setting it back to 7 disables
    // it again.
    return m_baseline && *m_baseline != Pair(m_audioDays, m_textDays) && !m_isSaving;
}

void RetentionSettingsViewModel::apply(const MacRetentionSettingsResponseDTO &reply)
{
    // A reply without limits keeps the previous ones, and the days are clamped against those.
    if (reply.limits)
        m_limits = *reply.limits;
    m_audioDays = m_limits.audio.clamp(reply.settings.audioRetentionDays);
    m_textDays = m_limits.text.clamp(reply.settings.textRetentionDays);
    // The baseline is the clamped pair, so freshly applied values never count as an unsaved edit.
    m_baseline = Pair(m_audioDays, m_textDays);
}

QCoro::Task<void> RetentionSettingsViewModel::load()
{
    m_isLoading = true;
    m_errorMessage.reset();
    m_successMessage.reset();
    m_needsAuth = false;
    emit changed();

    const Outcome<MacRetentionSettingsResponseDTO> reply =
        co_await m_scope.outcome(m_service ? m_service->load() : withoutService());
    if (reply.value)
        apply(*reply.value);
    else if (isUnauthorized(reply.failure))
        m_needsAuth = true;
    else
        m_errorMessage = describe(reply.failure);
    m_isLoading = false;
    emit changed();
}

QCoro::Task<void> RetentionSettingsViewModel::save()
{
    // Without a baseline, or with nothing changed, nothing is sent and changed is not emitted.
    if (!m_baseline || *m_baseline == Pair(m_audioDays, m_textDays))
        co_return;
    m_isSaving = true;
    m_errorMessage.reset();
    m_successMessage.reset();
    emit changed();

    const Outcome<MacRetentionSettingsResponseDTO> reply =
        co_await m_scope.outcome(m_service ? m_service->save(m_audioDays, m_textDays) : withoutService());
    if (reply.value) {
        apply(*reply.value);
        m_successMessage = localized(QStringLiteral("settings_retention_saved"));
    } else if (isUnauthorized(reply.failure)) {
        m_needsAuth = true;
        // Unlike load, an unauthorized save also sets an error text; m_needsAuth is not cleared at
        // the start of a save.
        m_errorMessage = localized(QStringLiteral("settings_retention_requires_login"));
    } else {
        m_errorMessage = describe(reply.failure);
    }
    m_isSaving = false;
    emit changed();
}

} // namespace tindrel
