#pragma once

#include "auth/OAuthDesktopIntegration.h"

#include <QJsonObject>
#include <QProcessEnvironment>
#include <QString>

#include <chrono>

namespace tindrel {

// The browser sign-in's desktop functions on a freedesktop.org desktop:
// - this program = our desktop entry id plus the canonical path of the running executable;
// - the handler of a scheme = the entry `xdg-mime query default x-scheme-handler/<scheme>`
//   names, found in the XDG data directories, with the program of its Exec line resolved;
// - claiming a scheme = writing our entry (Exec = this executable with %u, MimeType of the
//   scheme) into $XDG_DATA_HOME/applications, then `xdg-mime default`, then refreshing the
//   desktop database when update-desktop-database exists;
// - opening the browser = `xdg-open`, whose exit status is the answer.
// Every tool runs asynchronously with a time limit (xdg-open waits for the program it starts
// when no desktop is detected).
class XdgOAuthDesktopIntegration final : public OAuthDesktopIntegration {
public:
    // The bundle key of our desktop entry id, and its value when the bundle has none.
    static constexpr const char *desktopEntryKey = "TindrelDesktopEntry";
    static constexpr const char *defaultDesktopEntry = "app.tindrel.Tindrel.desktop";

    struct Options {
        QString desktopEntryId;
        QString executable; // this program; made canonical
        QString displayName = QStringLiteral("Tindrel");
        QString iconName = QStringLiteral("app.tindrel.Tindrel");
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        std::chrono::milliseconds toolTimeout = std::chrono::seconds(10);
        // How long xdg-open may take to say whether a browser took the URL; still running
        // after that counts as accepted (it is waiting for the browser).
        std::chrono::milliseconds browserAnswerTimeout = std::chrono::seconds(5);
    };

    static Options forThisProcess(const QJsonObject &bundleInfo);

    explicit XdgOAuthDesktopIntegration(Options options);

    std::optional<MacOAuthApplicationIdentity> currentApplicationIdentity() const override;
    QCoro::Task<std::optional<MacOAuthApplicationIdentity>> handlerIdentity(QUrl url) override;
    QCoro::Task<void> claimCallbackScheme(QString scheme) override;
    QCoro::Task<bool> openInBrowser(QUrl url) override;

    // The desktop entry that makes `executable` the handler of `scheme`.
    static QByteArray desktopEntry(const Options &options, const QString &scheme);
    // The program of an entry's Exec line, resolved through PATH and symbolic links; empty
    // when the entry has none or it cannot be found.
    static QString programOfEntry(const QByteArray &entry, const QProcessEnvironment &environment);
    // Where an entry id lives: the first of $XDG_DATA_HOME and $XDG_DATA_DIRS that has it.
    static QString locateEntry(const QString &desktopEntryId, const QProcessEnvironment &environment);
    static QString dataHome(const QProcessEnvironment &environment);
    // Schemes are written into files and arguments: letters, digits, "+", "-", "." only.
    static bool isSafeScheme(const QString &scheme);

private:
    Options m_options;
};

} // namespace tindrel
