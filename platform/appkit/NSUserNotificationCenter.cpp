/*
 * Shows user notices through the freedesktop notification server on the session bus and reports
 * clicks on them to a delegate. Each notice gets an identifier and is sent with an asynchronous
 * Notify call. When the server answers with its number, the notice is recorded with that number
 * and the server's unique bus name in a JSON file, so a later run can still match ActionInvoked
 * and NotificationClosed signals or withdraw it. Set-up is lazy: the first call that needs the bus
 * connects the signals, reads the bus daemon's ID and loads the record. A removal asked for before
 * the number arrives is carried out when the reply comes.
 */
#include "NSUserNotificationCenter.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QUuid>
#include <cstdio>
#include <functional>

#include "NSBundle.h"
#include "OwnFile.h"
#include "SessionBus.h"

namespace {

constexpr QLatin1StringView kService("org.freedesktop.Notifications");
constexpr QLatin1StringView kPath("/org/freedesktop/Notifications");
constexpr QLatin1StringView kInterface("org.freedesktop.Notifications");
// The action key for a click on the notice body.
constexpr QLatin1StringView kDefaultAction("default");
// The button's action key, sent only when the notice has a button.
constexpr QLatin1StringView kButtonAction("action-button");
// The desktop's sound for a new message, from the freedesktop sound naming list.
constexpr QLatin1StringView kDefaultSound("message-new-instant");
// A server started on demand may take a moment; after this the notice is lost.
constexpr int kNotifyTimeoutMs = 10000;
// Limit for the blocking GetId call made during set-up.
constexpr int kBusTimeoutMs = 2000;
// Older notices have long been dismissed or pushed out of the server's list.
constexpr qsizetype kRecordLimit = 50;
// Far above what kRecordLimit notices take.
constexpr std::size_t kRecordBytesLimit = 1024 * 1024;

// One message per process at most; resetDroppedReportForTesting clears it.
bool g_droppedSaid = false;

void reportDroppedOnce(const QString& reason)
{
    if (g_droppedSaid)
        return;
    g_droppedSaid = true;
    std::fprintf(stderr, "Kelvara: notices cannot be shown (%s).\n", qPrintable(reason));
}

// Servers may read the body as markup; a sensor name like "A<B" must stay text.
QString escapedBody(const QString& text)
{
    // Only &, < and > are replaced, so "A<B" becomes "A&lt;B"; quotes pass through.
    QString escaped;
    escaped.reserve(text.size());
    for (const QChar c : text) {
        if (c == u'&')
            escaped += QLatin1String("&amp;");
        else if (c == u'<')
            escaped += QLatin1String("&lt;");
        else if (c == u'>')
            escaped += QLatin1String("&gt;");
        else
            escaped += c;
    }
    return escaped;
}

QString applicationName()
{
    const QString name = NSBundle::mainBundle().infoDictionary().value(QStringLiteral("CFBundleName")).toString();
    // Falls back to a fixed name when the bundle has no CFBundleName.
    return name.isEmpty() ? QStringLiteral("Kelvara") : name;
}

// Tells one bus daemon from another, so notice numbers from an earlier login are never matched.
QString busIdentifier(const QDBusConnection& bus)
{
    // An error or timeout gives an empty ID.
    const QDBusMessage call =
        QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                       QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetId"));
    const QDBusMessage reply = bus.call(call, QDBus::Block, kBusTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return {};
    return reply.arguments().first().toString();
}

// Relays the two bus signals to its function members, which ensureSetUp sets before connecting
// them.
class SignalReceiver : public QObject {
    Q_OBJECT
public:
    std::function<void(const QDBusMessage&)> actionInvoked;
    std::function<void(const QDBusMessage&)> notificationClosed;

public slots:
    void onActionInvoked(const QDBusMessage& message) { actionInvoked(message); }
    void onNotificationClosed(const QDBusMessage& message) { notificationClosed(message); }
};

// One notice that a server accepted, keyed by the server's number and bus name together.
struct Delivered {
    uint id = 0;
    // The server's unique bus name: numbers restart when another server takes over.
    QString server;
    NSUserNotification notification;
};

}  // namespace

struct NSUserNotificationCenter::Private {
    NSUserNotificationCenter* q = nullptr;
    QString recordPath;
    NSUserNotificationCenterDelegate* delegate = nullptr;
    // Set once an application object exists, even when the bus is not connected, so a failed
    // connection is not tried again and receiver stays null.
    bool setUp = false;
    QString busId;
    // Belongs to the application object, so it never outlives the bus machinery.
    QPointer<SignalReceiver> receiver;
    QList<Delivered> delivered;
    // Identifiers of notices whose server number has not come back yet.
    QSet<QString> pending;
    // Identifiers whose removal was asked for while their Notify reply was still pending.
    QSet<QString> removedWhilePending;

    void ensureSetUp()
    {
        if (setUp)
            return;
        QCoreApplication* app = QCoreApplication::instance();
        if (!app)
            return;
        setUp = true;
        QDBusConnection bus = SessionBus::connection();
        if (!bus.isConnected())
            return;
        receiver = new SignalReceiver;
        receiver->actionInvoked = [this](const QDBusMessage& message) { actionInvoked(message); };
        receiver->notificationClosed = [this](const QDBusMessage& message) { notificationClosed(message); };
        // Moved before it is parented, because setParent requires the child to live in the
        // parent's thread.
        receiver->moveToThread(app->thread());
        receiver->setParent(app);
        // Any sender: each signal is matched against the server that took the notice.
        bus.connect(QString(), kPath, kInterface, QStringLiteral("ActionInvoked"), receiver,
                    SLOT(onActionInvoked(QDBusMessage)));
        bus.connect(QString(), kPath, kInterface, QStringLiteral("NotificationClosed"), receiver,
                    SLOT(onNotificationClosed(QDBusMessage)));
        // Asked after the match rules on the same connection, so once it answers they are in place.
        busId = busIdentifier(bus);
        load();
    }

    // Both parts must match, since two servers may hand out the same number.
    qsizetype indexOf(uint id, const QString& server) const
    {
        for (qsizetype i = 0; i < delivered.size(); ++i)
            if (delivered.at(i).id == id && delivered.at(i).server == server)
                return i;
        return -1;
    }

    void actionInvoked(const QDBusMessage& message)
    {
        // Expects the notice number and an action key; a signal of any other shape is ignored.
        if (message.signature() != QLatin1String("us"))
            return;
        const qsizetype index = indexOf(message.arguments().at(0).toUInt(), message.service());
        if (index < 0)
            return;
        NSUserNotification notification = delivered.at(index).notification;
        const QString action = message.arguments().at(1).toString();
        // The button counts only if the notice offered one; other action keys are ignored. The
        // delegate gets a copy with activationType set.
        if (action == kDefaultAction)
            notification.activationType = NSUserNotificationActivationTypeContentsClicked;
        else if (action == kButtonAction && notification.hasActionButton)
            notification.activationType = NSUserNotificationActivationTypeActionButtonClicked;
        else
            return;
        if (delegate)
            delegate->didActivateNotification(*q, notification);
    }

    void notificationClosed(const QDBusMessage& message)
    {
        // Expects the notice number and a close reason; the reason is not used.
        if (message.signature() != QLatin1String("uu"))
            return;
        const qsizetype index = indexOf(message.arguments().at(0).toUInt(), message.service());
        if (index < 0)
            return;
        delivered.removeAt(index);
        save();
    }

    void notified(const QDBusMessage& reply, const NSUserNotification& notification)
    {
        // Both sets are cleared whatever the outcome, so a failed Notify leaves nothing pending.
        pending.remove(notification.identifier);
        const bool removed = removedWhilePending.remove(notification.identifier);
        // A failure is reported once and the notice is not recorded; an empty error name is
        // treated as no server.
        if (reply.type() != QDBusMessage::ReplyMessage || reply.signature() != QLatin1String("u")) {
            const QString error = reply.errorName();
            const bool noServer = error == QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown") ||
                                  error == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner");
            reportDroppedOnce(noServer || error.isEmpty() ? QStringLiteral("no notification server on the session bus")
                                                          : reply.errorMessage());
            return;
        }
        const Delivered shown{reply.arguments().first().toUInt(), reply.service(), notification};
        // Removed before its number came back: closed at once and never recorded.
        if (removed) {
            close(shown);
            return;
        }
        // Notices of a server that has gone went with it.
        delivered.removeIf([&shown](const Delivered& entry) { return entry.server != shown.server; });
        delivered.append(shown);
        // Keeps the newest kRecordLimit entries, dropping the oldest first.
        while (delivered.size() > kRecordLimit)
            delivered.removeFirst();
        save();
    }

    // Static, since it needs only the entry and the shared bus connection.
    static void close(const Delivered& entry)
    {
        // To the server that took it, never to whoever holds the name now.
        QDBusMessage call = QDBusMessage::createMethodCall(entry.server, kPath, kInterface,
                                                           QStringLiteral("CloseNotification"));
        call << entry.id;
        // Closing a notice must never start a new server.
        call.setAutoStartService(false);
        SessionBus::connection().send(call);
    }

    void load()
    {
        if (recordPath.isEmpty())
            return;
        // A refused or oversized file is set aside with a message; any outcome other than Read
        // then returns without loading.
        const std::string path = QFile::encodeName(recordPath).toStdString();
        const OwnFile::Contents file = OwnFile::read(path, kRecordBytesLimit);
        if (file.outcome == OwnFile::Contents::Outcome::Refused ||
            file.outcome == OwnFile::Contents::Outcome::TooLarge)
            OwnFile::setAsideAndSay(path, "the record of delivered notices", file.reason,
                                    "notices shown before are not withdrawn");
        if (file.outcome != OwnFile::Contents::Outcome::Read)
            return;
        // Malformed text yields an empty object and so no entries.
        const QJsonObject record =
            QJsonDocument::fromJson(QByteArray::fromRawData(file.bytes.data(), qsizetype(file.bytes.size()))).object();
        const QJsonArray entries = record.value(QLatin1String("notifications")).toArray();
        // On a mismatch with entries present, the record is rewritten with the current bus ID and
        // the still empty list.
        if (record.value(QLatin1String("bus")).toString() != busId) {
            // Another login's bus: its server and every notice it showed are gone.
            if (!entries.isEmpty())
                save();
            return;
        }
        for (const QJsonValue& value : entries) {
            const QJsonObject entry = value.toObject();
            Delivered shown;
            // Stored as a JSON number and narrowed back to the server's unsigned number.
            shown.id = static_cast<uint>(entry.value(QLatin1String("id")).toInteger());
            shown.server = entry.value(QLatin1String("server")).toString();
            shown.notification.identifier = entry.value(QLatin1String("identifier")).toString();
            shown.notification.title = entry.value(QLatin1String("title")).toString();
            shown.notification.informativeText = entry.value(QLatin1String("informativeText")).toString();
            shown.notification.hasActionButton = entry.value(QLatin1String("hasActionButton")).toBool();
            shown.notification.actionButtonTitle = entry.value(QLatin1String("actionButtonTitle")).toString();
            shown.notification.userInfo = entry.value(QLatin1String("userInfo")).toObject().toVariantMap();
            // Entries missing a number, server or identifier are dropped, since they could never
            // be matched or removed.
            if (shown.id != 0 && !shown.server.isEmpty() && !shown.notification.identifier.isEmpty())
                delivered.append(shown);
        }
    }

    // Rewrites the whole list on each change, creating the directory if needed, with mode 0600 so
    // only the owner can read it.
    void save() const
    {
        if (recordPath.isEmpty())
            return;
        QJsonArray entries;
        for (const Delivered& shown : delivered) {
            entries.append(QJsonObject{
                {QStringLiteral("id"), static_cast<qint64>(shown.id)},
                {QStringLiteral("server"), shown.server},
                {QStringLiteral("identifier"), shown.notification.identifier},
                {QStringLiteral("title"), shown.notification.title},
                {QStringLiteral("informativeText"), shown.notification.informativeText},
                {QStringLiteral("hasActionButton"), shown.notification.hasActionButton},
                {QStringLiteral("actionButtonTitle"), shown.notification.actionButtonTitle},
                {QStringLiteral("userInfo"), QJsonObject::fromVariantMap(shown.notification.userInfo)},
            });
        }
        const QJsonObject record{{QStringLiteral("bus"), busId}, {QStringLiteral("notifications"), entries}};
        QDir().mkpath(QFileInfo(recordPath).absolutePath());
        std::string reason;
        OwnFile::replace(QFile::encodeName(recordPath).toStdString(),
                         QJsonDocument(record).toJson(QJsonDocument::Compact).toStdString(), 0600, &reason);
    }
};

NSUserNotificationCenter& NSUserNotificationCenter::defaultUserNotificationCenter()
{
    // Built once with the default record path and never deleted.
    static auto* center = new NSUserNotificationCenter(defaultRecordPath());
    return *center;
}

QString NSUserNotificationCenter::defaultRecordPath()
{
    return QDir::homePath() + QStringLiteral("/.local/state/kelvara/delivered-notifications.json");
}

NSUserNotificationCenter::NSUserNotificationCenter(const QString& recordPath)
    : d(std::make_unique<Private>())
{
    d->q = this;
    d->recordPath = recordPath;
    // Without an application object yet, set-up is retried by setDelegate or deliverNotification.
    d->ensureSetUp();
}

NSUserNotificationCenter::~NSUserNotificationCenter()
{
    // Takes its pending replies along, so none arrives at a freed centre.
    delete d->receiver.data();
}

NSUserNotificationCenterDelegate* NSUserNotificationCenter::delegate() const
{
    return d->delegate;
}

void NSUserNotificationCenter::setDelegate(NSUserNotificationCenterDelegate* delegate)
{
    d->ensureSetUp();
    d->delegate = delegate;
}

void NSUserNotificationCenter::deliverNotification(const NSUserNotification& notification)
{
    d->ensureSetUp();
    // No receiver means no application object yet or no session bus, told apart by setUp.
    if (!d->receiver) {
        reportDroppedOnce(d->setUp ? QStringLiteral("no session D-Bus") : QStringLiteral("no application object"));
        return;
    }
    NSUserNotification notice = notification;
    // Cleared, so an activation type from the caller's copy never reaches the server or the
    // record.
    notice.activationType = NSUserNotificationActivationTypeNone;
    // A notice without an identifier gets a fresh UUID without braces.
    if (notice.identifier.isEmpty())
        notice.identifier = QUuid::createUuid().toString(QUuid::WithoutBraces);

    // "default" is the click on the body.
    QStringList actions{kDefaultAction, QString()};
    if (notice.hasActionButton)
        actions << kButtonAction << notice.actionButtonTitle;
    QVariantMap hints;
    if (!notice.soundName.isEmpty())
        hints.insert(QStringLiteral("sound-name"), notice.soundName == QLatin1String(NSUserNotificationDefaultSoundName)
                                                       ? QString(kDefaultSound)
                                                       : notice.soundName);
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
    // Notify arguments: application name, 0 to ask for a new notice rather than replace one, no
    // icon, summary, escaped body, actions, hints, and -1 for the server's default expiry.
    call << applicationName() << uint(0) << QString() << notice.title << escapedBody(notice.informativeText) << actions
         << hints << int(-1);

    d->pending.insert(notice.identifier);
    // Parented to the receiver, so deleting the receiver drops watchers still waiting.
    auto* watcher = new QDBusPendingCallWatcher(SessionBus::connection().asyncCall(call, kNotifyTimeoutMs), d->receiver);
    // With the receiver as the connection's context, the lambda cannot run once the receiver is
    // deleted, and the destructor deletes it first.
    Private* const p = d.get();
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, d->receiver,
                     [p, notice](QDBusPendingCallWatcher* finished) {
                         p->notified(finished->reply(), notice);
                         finished->deleteLater();
                     });
}

void NSUserNotificationCenter::removeDeliveredNotification(const NSUserNotification& notification)
{
    // Notices without an identifier are never recorded, so there is nothing to find.
    if (notification.identifier.isEmpty())
        return;
    // The server number is not known yet; notified closes the notice when it arrives.
    if (d->pending.contains(notification.identifier)) {
        d->removedWhilePending.insert(notification.identifier);
        return;
    }
    for (qsizetype i = 0; i < d->delivered.size(); ++i) {
        if (d->delivered.at(i).notification.identifier == notification.identifier) {
            // Only the first entry with that identifier is withdrawn, then the record is
            // rewritten.
            Private::close(d->delivered.takeAt(i));
            d->save();
            return;
        }
    }
}

// Copies of the recorded notices, oldest first.
QList<NSUserNotification> NSUserNotificationCenter::deliveredNotifications() const
{
    QList<NSUserNotification> notifications;
    for (const Delivered& shown : d->delivered)
        notifications.append(shown.notification);
    return notifications;
}

#include "NSUserNotificationCenter.moc"

// Lets a test see the dropped-notice message again.
void NSUserNotificationCenter::resetDroppedReportForTesting()
{
    g_droppedSaid = false;
}
