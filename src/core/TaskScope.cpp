#include "core/TaskScope.h"

#include "core/Log.h"

namespace tindrel {

TaskScope::TaskScope(QString component) : m_state(std::make_shared<State>())
{
    m_state->component = std::move(component);
}

TaskScope::~TaskScope()
{
    // Ended before the token is cancelled: an abort resumes its waiter at once, and that
    // waiter must already see the scope gone.
    m_state->ended = true;
    m_state->token.cancel();
}

void TaskScope::logFailure(const QString &component, const std::exception_ptr &failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception &error) {
        logLine(component, QStringLiteral("Background task failed: %1").arg(QString::fromUtf8(error.what())));
    } catch (...) {
        logLine(component, QStringLiteral("Background task failed"));
    }
}

} // namespace tindrel
