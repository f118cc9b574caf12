/*
 * Turns a stored exception back into one line of text. It rethrows the exception and matches the
 * project's error types first, then any standard exception, then anything else.
 */
#include "ui/ErrorText.h"

#include "auth/AuthServiceError.h"
#include "backend/TransportError.h"
#include "core/DecodingError.h"
#include "core/DomainError.h"
#include "core/Localizer.h"

namespace tindrel {

QString errorText(const std::exception_ptr &failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const AuthServiceError &error) {
        return error.description();
    } catch (const DomainError &error) {
        return error.description();
    } catch (const TransportError &error) {
        return error.description();
    } catch (const DecodingError &error) {
        return error.description();
    } catch (const std::exception &error) {
        return QString::fromUtf8(error.what());
    } catch (...) {
        return localized("error.history.unavailable");
    }
}

} // namespace tindrel
