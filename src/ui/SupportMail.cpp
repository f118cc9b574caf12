/*
 * Builds mailto links to the support address and supplies the opener that hands a URL to the
 * desktop.
 */
#include "ui/SupportMail.h"

#include "core/BuildConfig.h"

#include <QDesktopServices>

namespace tindrel {

QUrl SupportMail::url(const char *encodedSubject, const QString &address)
{
    // A blank or whitespace-only address gives an empty URL.
    if (address.trimmed().isEmpty())
        return {};
    const QUrl url(QStringLiteral("mailto:%1?subject=%2").arg(address, QLatin1StringView(encodedSubject)),
                   QUrl::StrictMode);
    // In strict mode a malformed address makes the URL invalid, and an empty URL is returned.
    return url.isValid() ? url : QUrl();
}

QString SupportMail::defaultAddress() { return QString::fromUtf8(build::supportEmail); }

UrlOpener desktopUrlOpener()
{
    return [](const QUrl &url) { QDesktopServices::openUrl(url); };
}

} // namespace tindrel
