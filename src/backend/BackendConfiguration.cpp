/*
 * Resolves the backend URL and anonymous key from bundle values, replacing both with the defaults
 * when either is unusable. The chosen URL must then parse strictly and have a host. read does this
 * silently, resolve adds the provider's log lines, and resolveOrStop ends the process when no
 * configuration results.
 */
#include "backend/BackendConfiguration.h"

#include "core/BuildConfig.h"
#include "core/Log.h"

#include <QtGlobal>

namespace tindrel {
namespace {

QString bundleText(const std::optional<QJsonObject> &bundleInfo, QStringView key)
{
    // No bundle, a missing key or a non-text value gives an empty string, which read treats as
    // unusable.
    if (!bundleInfo)
        return {};
    return bundleInfo->value(key).toString().trimmed();
}

} // namespace

BackendConfiguration BackendConfiguration::compiledInDefaults()
{
    return {QString::fromUtf8(build::defaultSupabaseURL), QString::fromUtf8(build::defaultSupabaseAnonKey), {}};
}

BackendConfiguration::Resolution BackendConfiguration::read(const std::optional<QJsonObject> &bundleInfo,
                                                            const BackendConfiguration &defaults)
{
    QString url = bundleText(bundleInfo, u"SupabaseURL");
    QString key = bundleText(bundleInfo, u"SupabaseAnonKey");
    const QString urlAsRead = url;
    // For example, a URL of "$(...)" with a good key, or a good URL with an empty key, swaps in
    // both the default URL and the default key, so a bundle URL is never paired with a default
    // key.
    const bool usedDefaults = url.isEmpty() || url.startsWith(QStringLiteral("$(")) || key.isEmpty();
    if (usedDefaults) {
        url = defaults.url;
        key = defaults.anonKey;
    }
    // The defaults go through the same checks, so an unparsable compiled-in URL also yields a
    // fatal message.
    const QUrl parsed(url, QUrl::StrictMode);
    if (!parsed.isValid())
        return {std::nullopt, QStringLiteral("无效的 SupabaseURL (Parse Failed): ") + url, usedDefaults, urlAsRead};
    if (parsed.host().isEmpty())
        return {std::nullopt,
                QStringLiteral("无效的 SupabaseURL (Host is nil): ") + url
                    + QStringLiteral(" - Check .xcconfig SLASH expansion"),
                usedDefaults, urlAsRead};
    return {BackendConfiguration{url, key, parsed}, {}, usedDefaults, urlAsRead};
}

BackendConfiguration::Resolution BackendConfiguration::resolve(const std::optional<QJsonObject> &bundleInfo,
                                                               const BackendConfiguration &defaults)
{
    Resolution resolution = read(bundleInfo, defaults);
    if (resolution.usedDefaults)
        logLine(
            u"SupabaseProvider",
            QStringLiteral("WARN: Missing or unexpanded Info.plist SupabaseURL/AnonKey. Falling back to defaults. URL=")
                + resolution.urlAsRead);
    // urlAsRead holds the bundle text even when the defaults stood in, so the URL actually used is
    // picked again here for the log. Only the key's length is logged.
    const QString url = resolution.usedDefaults ? defaults.url : resolution.urlAsRead;
    const QString key = resolution.usedDefaults ? defaults.anonKey : bundleText(bundleInfo, u"SupabaseAnonKey");
    logLine(u"SupabaseProvider", QStringLiteral("Initializing with SupabaseURL=") + url);
    logLine(u"SupabaseProvider", QStringLiteral("AnonKey length: ") + QString::number(key.size()));
    return resolution;
}

BackendConfiguration BackendConfiguration::resolveOrStop(const std::optional<QJsonObject> &bundleInfo)
{
    Resolution resolution = resolve(bundleInfo);
    // qFatal does not return, so the dereference below is reached only when a configuration
    // exists.
    if (!resolution.configuration)
        qFatal("%s", resolution.fatalMessage.toUtf8().constData());
    return *resolution.configuration;
}

} // namespace tindrel
