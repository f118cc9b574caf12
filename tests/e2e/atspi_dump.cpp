// Prints an application's accessibility tree as a screen reader sees it over AT-SPI, for the
// black-box test: it finds controls, their texts and their places on screen from outside the
// process, as assistive technology does.
//   atspi_dump <pid>
// One line per object, tab-separated: depth, role, name, screen extents "x y w h", and the
// text of text objects (backslashes, tabs and newlines escaped).
#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusVariant>

#include <cstdio>

namespace {

// The AT-SPI interface used both as the property interface for Name and as the target of the role,
// interface and children calls.
const QString accessibleInterface = QStringLiteral("org.a11y.atspi.Accessible");

// Blocks for up to 5000 ms. On a timeout or an error the returned message carries no reply
// arguments. Callers read them with value(0), so a failed field prints as empty instead of
// stopping the dump.
QDBusMessage call(QDBusConnection &bus, const QString &service, const QString &path, const QString &interface,
                  const QString &method, const QVariantList &arguments = {})
{
    QDBusMessage message = QDBusMessage::createMethodCall(service, path, interface, method);
    message.setArguments(arguments);
    return bus.call(message, QDBus::Block, 5000);
}

// Backslashes are replaced first, so the backslashes added for tabs and newlines are not doubled
// again. A tab becomes \t, while a literal backslash followed by t becomes \\t.
QString escaped(QString text)
{
    return text.replace(u'\\', QStringLiteral("\\\\"))
        .replace(u'\t', QStringLiteral("\\t"))
        .replace(u'\n', QStringLiteral("\\n"));
}

void walk(QDBusConnection &bus, const QString &service, const QString &path, int depth, int &count)
{
    // The counter is shared by reference across the whole recursion. Once 5000 objects have been
    // visited, every further call returns at once, which bounds output and depth however large the
    // tree.
    if (++count > 5000)
        return;
    // Name is read as a D-Bus property. Its reply wraps the string in a variant, which is
    // unwrapped before printing.
    const QDBusMessage name = call(bus, service, path, QStringLiteral("org.freedesktop.DBus.Properties"),
                                   QStringLiteral("Get"), {accessibleInterface, QStringLiteral("Name")});
    const QDBusMessage role = call(bus, service, path, accessibleInterface, QStringLiteral("GetRoleName"));
    const QDBusMessage interfaces = call(bus, service, path, accessibleInterface, QStringLiteral("GetInterfaces"));
    const QStringList supported = interfaces.arguments().value(0).toStringList();
    QString extents;
    if (supported.contains(QStringLiteral("org.a11y.atspi.Component"))) {
        const QDBusMessage box = call(bus, service, path, QStringLiteral("org.a11y.atspi.Component"),
                                      QStringLiteral("GetExtents"), {QVariant::fromValue(0u)});
        if (box.type() == QDBusMessage::ReplyMessage && !box.arguments().isEmpty()) {
            const QDBusArgument argument = box.arguments().constFirst().value<QDBusArgument>();
            int x = 0, y = 0, w = 0, h = 0;
            argument.beginStructure();
            // The reply is a structure of four integers, read in the order x, y, width, height.
            argument >> x >> y >> w >> h;
            argument.endStructure();
            extents = QStringLiteral("%1 %2 %3 %4").arg(x).arg(y).arg(w).arg(h);
        }
    }
    QString text;
    if (supported.contains(QStringLiteral("org.a11y.atspi.Text"))) {
        const QDBusMessage got =
            call(bus, service, path, QStringLiteral("org.a11y.atspi.Text"), QStringLiteral("GetText"), {0, -1});
        text = got.arguments().value(0).toString();
    }
    const QString nameText = name.arguments().value(0).value<QDBusVariant>().variant().toString();
    std::printf("%d\t%s\t%s\t%s\t%s\n", depth, qPrintable(role.arguments().value(0).toString()),
                qPrintable(escaped(nameText)), qPrintable(extents), qPrintable(escaped(text)));

    const QDBusMessage children = call(bus, service, path, accessibleInterface, QStringLiteral("GetChildren"));
    if (children.type() != QDBusMessage::ReplyMessage || children.arguments().isEmpty())
        return;
    // All children are read out of the reply first and only then walked, so the argument is fully
    // consumed before the recursion makes further bus calls.
    QList<std::pair<QString, QString>> childList;
    const QDBusArgument argument = children.arguments().constFirst().value<QDBusArgument>();
    argument.beginArray();
    while (!argument.atEnd()) {
        QString childService;
        QDBusObjectPath childPath;
        argument.beginStructure();
        // Each child is a bus name plus an object path, and the name may differ from the parent's,
        // so the recursion passes both on.
        argument >> childService >> childPath;
        argument.endStructure();
        childList.append({childService, childPath.path()});
    }
    argument.endArray();
    for (const auto &[childService, childPath] : childList)
        walk(bus, childService, childPath, depth + 1, count);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fputs("usage: atspi_dump <pid>\n", stderr);
        return 2;
    }
    // Text that is not a number gives 0; no service then matches, and the tool reports that no
    // application has that pid.
    const uint pid = QString::fromLocal8Bit(argv[1]).toUInt();
    // The accessibility bus is separate from the session bus; its address is asked of the
    // org.a11y.Bus service on the session bus.
    const QDBusReply<QString> address = QDBusConnection::sessionBus().call(
        QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                       QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress")));
    if (!address.isValid()) {
        std::fprintf(stderr, "no accessibility bus: %s\n", qPrintable(address.error().message()));
        return 1;
    }
    // The connection is given its own name, "a11y", so it does not replace the default session
    // connection.
    QDBusConnection bus = QDBusConnection::connectToBus(address.value(), QStringLiteral("a11y"));
    if (!bus.isConnected()) {
        std::fprintf(stderr, "cannot connect to the accessibility bus\n");
        return 1;
    }
    const QString root = QStringLiteral("/org/a11y/atspi/accessible/root");
    for (const QString &name : bus.interface()->registeredServiceNames().value()) {
        // Only unique names (starting with ':') are considered, each compared with the requested
        // pid. A well-known name would lead to the same connection again.
        if (!name.startsWith(u':') || bus.interface()->servicePid(name).value() != pid)
            continue;
        // Joined, but its objects not yet published: not there yet.
        const QDBusMessage probe = call(bus, name, root, accessibleInterface, QStringLiteral("GetRoleName"));
        if (probe.type() != QDBusMessage::ReplyMessage)
            continue;
        int count = 0;
        walk(bus, name, root, 0, count);
        // The first matching name whose root object answers is walked; any other names of the same
        // process are ignored.
        return 0;
    }
    std::fprintf(stderr, "no accessible application with pid %u\n", pid);
    return 1;
}
