#pragma once

#include <QUrl>

#include <functional>

namespace tindrel {

// Mail links to the support address, opened in the user's mail application.
class SupportMail {
public:
    // Fixed, already percent-encoded subjects.
    static constexpr const char *supportSubject = "Tindrel%20Support";
    static constexpr const char *passwordRecoverySubject = "Tindrel%20Password%20Recovery";
    static constexpr const char *accountRequestSubject = "Tindrel%20Account%20Request";

    // "mailto:<address>?subject=<subject>"; an invalid URL when the address makes no valid link.
    static QUrl url(const char *encodedSubject, const QString &address = defaultAddress());
    static QString defaultAddress();
};

// Opens a URL outside the application (mail, browser). Screens take one so tests can see what
// would have opened.
using UrlOpener = std::function<void(const QUrl &url)>;
UrlOpener desktopUrlOpener();

} // namespace tindrel
