#pragma once

#include <QFileInfo>
#include <QString>
#include <QUrl>

namespace tindrel {

// Which installed program a scheme's callbacks reach: its desktop entry id (the role of the
// bundle identifier) and the file URL of its executable (the bundle URL).
struct MacOAuthApplicationIdentity {
    QUrl bundleURL;
    QString bundleIdentifier;

    friend bool operator==(const MacOAuthApplicationIdentity &, const MacOAuthApplicationIdentity &) = default;

    // Same program: same identifier, and the same file once symbolic links are resolved.
    bool isSameApplication(const MacOAuthApplicationIdentity &other) const
    {
        return bundleIdentifier == other.bundleIdentifier && canonical(bundleURL) == canonical(other.bundleURL);
    }

private:
    static QString canonical(const QUrl &url)
    {
        const QString path = QFileInfo(url.toLocalFile()).canonicalFilePath();
        return path.isEmpty() ? url.adjusted(QUrl::NormalizePathSegments).toString() : path;
    }
};

} // namespace tindrel
