#pragma once

#include "core/Localizer.h"

#include <QString>

namespace tindrel {

// The identity providers of the browser sign-in; the raw values are the backend's names.
enum class OAuthProviderKind { google, apple };

inline QString rawValue(OAuthProviderKind provider)
{
    return provider == OAuthProviderKind::google ? QStringLiteral("google") : QStringLiteral("apple");
}

inline QString providerDisplayName(OAuthProviderKind provider)
{
    return provider == OAuthProviderKind::google ? localized(QStringLiteral("auth.provider.google"))
                                                 : localized(QStringLiteral("auth.provider.apple"));
}

} // namespace tindrel
