/*
 * Implements the desktop integration with freedesktop.org tools and files. xdg-mime reads and sets
 * the scheme handler, a desktop entry written under the user's data directory names this
 * executable, and xdg-open opens URLs. Every tool runs through runTool, which awaits the process
 * on the event loop with a time limit. handlerIdentity goes from the xdg-mime answer to the
 * desktop entry file, then to the canonical path of its Exec program, so the result can be
 * compared with currentApplicationIdentity. Each coroutine copies m_options before its first
 * suspension, so the values it uses stay fixed while it waits.
 */
#include "auth/XdgOAuthDesktopIntegration.h"

#include "auth/MacOAuthExternalBrowserError.h"
#include "supabase/EventStream.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTimer>

namespace tindrel {
namespace {

// The defaults describe the time-limit case, so a default-constructed result means timedOut.
struct ToolResult {
    enum class Status { exited, failedToStart, timedOut };
    Status status = Status::timedOut;
    int exitCode = -1;
    QByteArray output;
};

// Runs a tool without blocking the event loop. A tool still running at the time limit is
// left to finish on its own (and cleaned up then); the caller gets timedOut.
QCoro::Task<ToolResult> runTool(QString program, QStringList arguments, QProcessEnvironment environment,
                                std::chrono::milliseconds timeout, bool captureOutput)
{
    // Parented to the application rather than tied to the coroutine, so the process outlives a
    // time-out and deletes itself once it ends.
    auto *process = new QProcess(QCoreApplication::instance());
    process->setProcessEnvironment(environment);
    if (!captureOutput)
        process->setProcessChannelMode(QProcess::ForwardedChannels);
    // Tools get no standard input; one that reads from it sees end of file instead of waiting.
    process->setStandardInputFile(QProcess::nullDevice());
    // The coroutine takes only the first value pushed, whether it comes from finish, a failed
    // start or the timer.
    const supabase::EventStream<ToolResult> done;
    QObject::connect(process, &QProcess::finished, process,
                     [process, done, captureOutput](int exitCode, QProcess::ExitStatus status) {
                         ToolResult result;
                         result.status = ToolResult::Status::exited;
                         // A crash reports -1 instead of the exit code.
                         result.exitCode = status == QProcess::NormalExit ? exitCode : -1;
                         if (captureOutput)
                             result.output = process->readAllStandardOutput();
                         done.push(result);
                         process->deleteLater();
                     });
    QObject::connect(process, &QProcess::errorOccurred, process, [process, done](QProcess::ProcessError error) {
        // Only a failed start ends the wait here; other errors are left to the finished signal or
        // the time limit.
        if (error != QProcess::FailedToStart)
            return;
        done.push(ToolResult{ToolResult::Status::failedToStart, -1, {}});
        process->deleteLater();
    });
    // The timer lives in the coroutine frame, so it is destroyed when the coroutine ends.
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, [done] { done.push(ToolResult{}); });
    limit.start(timeout);
    process->start(program, arguments);
    // A stream that ends without a value is also treated as timedOut.
    const std::optional<ToolResult> result = co_await done.next();
    done.finish();
    co_return result.value_or(ToolResult{});
}

QString findProgram(const QString &name, const QProcessEnvironment &environment)
{
    // Searches only the PATH of the given environment, not the one of this process.
    const QStringList path = environment.value(QStringLiteral("PATH")).split(u':', Qt::SkipEmptyParts);
    return QStandardPaths::findExecutable(name, path);
}

// A desktop entry string value: \s \n \t \r \\ escapes.
QString unescapeValue(const QString &value)
{
    QString out;
    for (qsizetype i = 0; i < value.size(); ++i) {
        // A lone trailing backslash is kept as is. Example: "a\sb" gives "a b", and an unknown
        // escape such as "\;" gives ";".
        if (value.at(i) != u'\\' || i + 1 == value.size()) {
            out += value.at(i);
            continue;
        }
        const QChar next = value.at(++i);
        out += next == u's'   ? QChar(u' ')
               : next == u'n' ? QChar(u'\n')
               : next == u't' ? QChar(u'\t')
               : next == u'r' ? QChar(u'\r')
                              : next;
    }
    return out;
}

// The first argument of an Exec value (quoted as freedesktop.org desktop entries quote it).
QString firstArgument(const QString &exec)
{
    const QString line = exec.trimmed();
    // Unquoted values yield the text before the first space, e.g. "/usr/bin/app %u" gives
    // "/usr/bin/app".
    if (!line.startsWith(u'"'))
        return line.section(u' ', 0, 0);
    QString argument;
    for (qsizetype i = 1; i < line.size(); ++i) {
        const QChar c = line.at(i);
        // Inside quotes a backslash takes the next character literally; e.g. "\"/opt/my app/run\"
        // %u" gives "/opt/my app/run".
        if (c == u'\\' && i + 1 < line.size()) {
            argument += line.at(++i);
            continue;
        }
        if (c == u'"')
            return argument;
        argument += c;
    }
    return {}; // unterminated quote
}

// Quoted only when the path needs it: xdg-open's own parser takes the first word as is.
QString quoteForExec(const QString &path)
{
    // Any of these characters in the path forces it into double quotes.
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    const bool needsQuotes = std::any_of(path.begin(), path.end(), [](QChar c) { return reserved.contains(c); });
    QString quoted;
    for (const QChar c : path) {
        // Inside double quotes, these four characters must be preceded by a backslash.
        if (needsQuotes && (c == u'"' || c == u'`' || c == u'$' || c == u'\\'))
            quoted += u'\\';
        quoted += c;
    }
    // The value is itself a string with escapes: every backslash doubles, and % is a field code.
    quoted.replace(u'\\', QStringLiteral("\\\\"));
    quoted.replace(u'%', QStringLiteral("%%"));
    // Example: "/usr/bin/app" is returned unchanged. "/opt/my app/run" becomes "\"/opt/my
    // app/run\"". "a b\c" becomes "a b\\c" with the quoting escape, then "a b\\\\c" after
    // doubling, and is then quoted.
    return needsQuotes ? u'"' + quoted + u'"' : quoted;
}

} // namespace

XdgOAuthDesktopIntegration::Options XdgOAuthDesktopIntegration::forThisProcess(const QJsonObject &bundleInfo)
{
    Options options;
    const QString entry = bundleInfo.value(QLatin1String(desktopEntryKey)).toString();
    // The bundle info may name the entry; an empty or absent value falls back to the built-in
    // default.
    options.desktopEntryId = entry.isEmpty() ? QString::fromLatin1(defaultDesktopEntry) : entry;
    options.executable = QCoreApplication::applicationFilePath();
    return options;
}

XdgOAuthDesktopIntegration::XdgOAuthDesktopIntegration(Options options) : m_options(std::move(options))
{
    // Canonicalised so it matches the path that programOfEntry resolves from a handler's Exec
    // line; a path that does not resolve is kept as given.
    if (const QString canonical = QFileInfo(m_options.executable).canonicalFilePath(); !canonical.isEmpty())
        m_options.executable = canonical;
}

bool XdgOAuthDesktopIntegration::isSafeScheme(const QString &scheme)
{
    // Follows the URI scheme grammar: a letter, then letters, digits, "+", "." or "-". Any other
    // character, such as "/" or a newline, is rejected before the scheme reaches a file name or a
    // tool argument.
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*$"));
    return pattern.match(scheme).hasMatch();
}

QString XdgOAuthDesktopIntegration::dataHome(const QProcessEnvironment &environment)
{
    const QString configured = environment.value(QStringLiteral("XDG_DATA_HOME"));
    // A relative or empty XDG_DATA_HOME is ignored, as the base directory rules require; the
    // fallback is $HOME/.local/share.
    if (QDir::isAbsolutePath(configured))
        return configured;
    return environment.value(QStringLiteral("HOME"), QDir::homePath()) + QStringLiteral("/.local/share");
}

QString XdgOAuthDesktopIntegration::locateEntry(const QString &desktopEntryId, const QProcessEnvironment &environment)
{
    // Ids containing "/" or starting with "." are refused, so the lookup never leaves an
    // applications directory.
    if (desktopEntryId.isEmpty() || desktopEntryId.contains(u'/') || desktopEntryId.startsWith(u'.'))
        return {};
    QStringList dirs{dataHome(environment)};
    const QString configured = environment.value(QStringLiteral("XDG_DATA_DIRS"));
    // The user's directory comes first, so a user entry takes precedence over a system entry with
    // the same id.
    dirs += (configured.isEmpty() ? QStringLiteral("/usr/local/share:/usr/share") : configured)
                .split(u':', Qt::SkipEmptyParts);
    for (const QString &dir : std::as_const(dirs)) {
        const QString candidate = dir + QStringLiteral("/applications/") + desktopEntryId;
        if (QFileInfo(candidate).isFile())
            return candidate;
    }
    return {};
}

QString XdgOAuthDesktopIntegration::programOfEntry(const QByteArray &entry, const QProcessEnvironment &environment)
{
    bool inMainGroup = false;
    for (const QByteArray &rawLine : entry.split('\n')) {
        const QString line = QString::fromUtf8(rawLine).trimmed();
        if (line.startsWith(u'[')) {
            // Only keys of the [Desktop Entry] group count; Exec lines in action groups are
            // skipped.
            inMainGroup = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        if (!inMainGroup || !line.startsWith(QLatin1String("Exec")))
            continue;
        const qsizetype equals = line.indexOf(u'=');
        // The key must be exactly "Exec", so keys such as "Exec[de]" or "ExecFoo" are skipped.
        if (equals < 0 || line.left(equals).trimmed() != QLatin1String("Exec"))
            continue;
        // The value is unescaped before it is split, because desktop entry values are escaped
        // strings; a "%%" left in the program name then becomes "%".
        QString program =
            firstArgument(unescapeValue(line.mid(equals + 1))).replace(QStringLiteral("%%"), QStringLiteral("%"));
        if (program.isEmpty())
            return {};
        // A bare program name is looked up on the given PATH.
        if (!QDir::isAbsolutePath(program))
            program = findProgram(program, environment);
        // Only the first Exec line of the main group is used; a program that cannot be found or
        // resolved gives an empty result.
        return program.isEmpty() ? QString() : QFileInfo(program).canonicalFilePath();
    }
    return {};
}

QByteArray XdgOAuthDesktopIntegration::desktopEntry(const Options &options, const QString &scheme)
{
    // Exec ends with the field code %u, so the handler receives the opened URL as a single
    // argument.
    const QString text = QStringLiteral("[Desktop Entry]\n"
                                        "Type=Application\n"
                                        "Name=%1\n"
                                        "Comment=Voice capture and transcription\n"
                                        "Exec=%2 %u\n"
                                        "Icon=%3\n"
                                        "Terminal=false\n"
                                        "Categories=AudioVideo;Audio;Utility;\n"
                                        "MimeType=x-scheme-handler/%4;\n")
                             .arg(options.displayName, quoteForExec(options.executable), options.iconName, scheme);
    return text.toUtf8();
}

std::optional<MacOAuthApplicationIdentity> XdgOAuthDesktopIntegration::currentApplicationIdentity() const
{
    if (m_options.desktopEntryId.isEmpty() || m_options.executable.isEmpty())
        return std::nullopt;
    return MacOAuthApplicationIdentity{QUrl::fromLocalFile(m_options.executable), m_options.desktopEntryId};
}

QCoro::Task<std::optional<MacOAuthApplicationIdentity>> XdgOAuthDesktopIntegration::handlerIdentity(QUrl url)
{
    const QString scheme = url.scheme().toLower();
    if (!isSafeScheme(scheme))
        co_return std::nullopt;
    // The copy keeps the options fixed across the awaits below.
    const Options options = m_options;
    const ToolResult query = co_await runTool(
        QStringLiteral("xdg-mime"),
        {QStringLiteral("query"), QStringLiteral("default"), QStringLiteral("x-scheme-handler/") + scheme},
        options.environment, options.toolTimeout, true);
    if (query.status != ToolResult::Status::exited || query.exitCode != 0)
        co_return std::nullopt;
    // Only the first line of output is the entry id. Empty output leads to an empty path and
    // nullopt.
    const QString id = QString::fromUtf8(query.output).section(u'\n', 0, 0).trimmed();
    const QString path = locateEntry(id, options.environment);
    if (path.isEmpty())
        co_return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        co_return std::nullopt;
    // At most 64 KiB of the entry file is read.
    const QString program = programOfEntry(file.read(qint64{64} * 1024), options.environment);
    // A handler whose program cannot be resolved still yields its id, with an empty URL.
    co_return MacOAuthApplicationIdentity{program.isEmpty() ? QUrl() : QUrl::fromLocalFile(program), id};
}

QCoro::Task<void> XdgOAuthDesktopIntegration::claimCallbackScheme(QString scheme)
{
    const Options options = m_options;
    // A newline in the executable path would end the Exec line and start a new key, so it is
    // refused before anything is written.
    if (!isSafeScheme(scheme) || options.executable.contains(u'\n'))
        throw SchemeClaimError(QStringLiteral("desktop-entry"), 1);
    const QString directory = dataHome(options.environment) + QStringLiteral("/applications");
    QDir().mkpath(directory);
    // QSaveFile writes a temporary file and replaces the entry only on commit, so a failed write
    // leaves any earlier entry in place.
    QSaveFile file(directory + u'/' + options.desktopEntryId);
    if (!file.open(QIODevice::WriteOnly) || file.write(desktopEntry(options, scheme)) < 0 || !file.commit())
        throw SchemeClaimError(QStringLiteral("desktop-entry"), static_cast<long>(file.error()));

    const ToolResult registered = co_await runTool(
        QStringLiteral("xdg-mime"),
        {QStringLiteral("default"), options.desktopEntryId, QStringLiteral("x-scheme-handler/") + scheme},
        options.environment, options.toolTimeout, false);
    // A failed start or time-out is reported with code -1.
    if (registered.status != ToolResult::Status::exited || registered.exitCode != 0)
        throw SchemeClaimError(QStringLiteral("xdg-mime"),
                               registered.status == ToolResult::Status::exited ? registered.exitCode : -1);
    // GIO-based openers read the cache, not only mimeapps.list.
    if (const QString tool = findProgram(QStringLiteral("update-desktop-database"), options.environment);
        !tool.isEmpty())
        co_await runTool(tool, {directory}, options.environment, options.toolTimeout, false);
}

QCoro::Task<bool> XdgOAuthDesktopIntegration::openInBrowser(QUrl url)
{
    const Options options = m_options;
    // Waits up to browserAnswerTimeout; xdg-open may keep running while the browser it started
    // runs.
    const ToolResult opened = co_await runTool(QStringLiteral("xdg-open"), {url.toString(QUrl::FullyEncoded)},
                                               options.environment, options.browserAnswerTimeout, false);
    switch (opened.status) {
    case ToolResult::Status::exited:
        co_return opened.exitCode == 0;
    case ToolResult::Status::failedToStart:
        co_return false;
    case ToolResult::Status::timedOut:
        co_return true; // still running: it waits for the browser it started
    }
    co_return false;
}

} // namespace tindrel
