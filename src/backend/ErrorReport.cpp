/*
 * Turns any captured failure into an ErrorReport by rethrowing it and catching in a fixed order.
 * App errors report their own kind and text, while auth, functions and realtime errors are
 * classified by the kindOf overloads and keep their message. Other standard exceptions keep what()
 * as a local error, and a null pointer or an unknown throw gets the fallback text.
 */
#include "backend/ErrorReport.h"

#include "supabase/AuthError.h"
#include "supabase/FunctionsError.h"
#include "supabase/RealtimeError.h"

namespace tindrel {
namespace {

ErrorKind kindOf(const supabase::AuthError &error)
{
    using Kind = supabase::AuthError::Kind;
    switch (error.kind()) {
    case Kind::Retryable:
        // A retryable error with a status such as 503 is a server fault; with status 0 no answer
        // came, so it counts as network.
        return error.status() > 0 ? ErrorKind::server : ErrorKind::network;
    case Kind::SessionMissing:
    case Kind::InvalidJwt:
        return ErrorKind::unauthorised;
    case Kind::RefreshDiscarded:
        return ErrorKind::cancelled;
    case Kind::Api:
        // A dead session outranks the status, so an API error that ended the session reads as
        // unauthorised whatever its code.
        return error.isDeadSession() ? ErrorKind::unauthorised : AppError::kindOfStatus(error.status());
    case Kind::PkceVerifierMissing:
    case Kind::CallbackError:
        break;
    }
    // PKCE-verifier and callback failures fall through to unauthorised with the default.
    return ErrorKind::unauthorised;
}

ErrorKind kindOf(const supabase::FunctionsError &error)
{
    switch (error.kind()) {
    case supabase::FunctionsError::Kind::Fetch:
        // Fetch failures split on whether they timed out; Http breaks out to the status mapping
        // below.
        return error.timedOut() ? ErrorKind::timeout : ErrorKind::network;
    case supabase::FunctionsError::Kind::Relay:
        return ErrorKind::server;
    case supabase::FunctionsError::Kind::Http:
        break;
    }
    return AppError::kindOfStatus(error.status());
}

ErrorKind kindOf(const supabase::RealtimeError &error)
{
    switch (error.kind()) {
    case supabase::RealtimeError::Kind::TimedOut:
        return ErrorKind::timeout;
    case supabase::RealtimeError::Kind::JoinRefused:
        return ErrorKind::unauthorised;
    case supabase::RealtimeError::Kind::Connection:
    case supabase::RealtimeError::Kind::Closed:
        break;
    }
    return ErrorKind::network;
}

} // namespace

ErrorReport ErrorReport::of(const std::exception_ptr &failure, const QString &fallback)
{
    if (!failure)
        return {ErrorKind::local, fallback};
    // The catch order decides the outcome: AppError is tried before the client errors and before
    // std::exception, so a type deriving from more than one of them reports through the first
    // handler that matches.
    try {
        std::rethrow_exception(failure);
    } catch (const AppError &error) {
        return {error.errorKind(), error.description()};
    } catch (const supabase::AuthError &error) {
        return {kindOf(error), error.message()};
    } catch (const supabase::FunctionsError &error) {
        return {kindOf(error), error.message()};
    } catch (const supabase::RealtimeError &error) {
        return {kindOf(error), error.message()};
    } catch (const std::exception &error) {
        return {ErrorKind::local, QString::fromUtf8(error.what())};
    } catch (...) {
        return {ErrorKind::local, fallback};
    }
}

} // namespace tindrel
