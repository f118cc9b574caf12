#pragma once

#include <QString>

#include <exception>

namespace tindrel {

// The one line a workspace shows for a failed backend call: the authentication service's own
// description, a service's user-facing description, or the error's message.
QString errorText(const std::exception_ptr &failure);

} // namespace tindrel
