#include "SessionBus.h"

#include <QCoreApplication>
#include <QDBusError>
#include <QTimer>
#include <dbus/dbus.h>
#include <atomic>
#include <cstdio>

#include "TerminationSignals.h"

namespace {

// How often a program looks whether its session bus is still there.
constexpr int kBusCheckMs = 5000;

// Set once connection() has been asked, so asking whether the bus ended makes none.
std::atomic<bool> g_asked{false};

}  // namespace

QDBusConnection SessionBus::connection()
{
    g_asked = true;
    static const auto* bus = new QDBusConnection([] {
        // Not Qt's default session connection: that one holds incoming messages back
        // until the main loop first turns, and newer ones can then overtake the held
        // ones, breaking a poster's order. A connection of our own delivers at once.
        QDBusConnection session =
            QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("kelvara-session"));
        if (!session.isConnected()) {
            const QString reason = session.lastError().message();
            std::fprintf(stderr, "Kelvara: no session D-Bus (%s); the programs cannot reach each other.\n",
                         reason.isEmpty() ? "not reachable" : qPrintable(reason));
        }
        return session;
    }());
    return *bus;
}

qint64 SessionBus::unsentBytes(const QDBusConnection& connection)
{
    auto* raw = static_cast<DBusConnection*>(connection.internalPointer());
    return raw ? qint64(dbus_connection_get_outgoing_size(raw)) : 0;
}

bool SessionBus::hasEnded()
{
    if (!g_asked)
        return false;
    // The unique name stays once the connection is gone.
    const QDBusConnection bus = connection();
    return !bus.baseService().isEmpty() && !bus.isConnected();
}

void SessionBus::quitWhenItEnds(QCoreApplication& application)
{
    if (connection().baseService().isEmpty())
        return;
    auto* check = new QTimer(&application);
    check->setTimerType(Qt::VeryCoarseTimer);
    QObject::connect(check, &QTimer::timeout, &application, [check] {
        if (!hasEnded())
            return;
        check->stop();
        std::fprintf(stderr, "%s: the session bus has gone; this copy quits.\n",
                     qPrintable(QCoreApplication::applicationName()));
        quitByTheNormalPath();
    });
    check->start(kBusCheckMs);
}
