#include "NSStatusItem.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QRegularExpression>
#include <algorithm>

// Each tray orders its items by a rule of its own: these are the rules the
// squares register by, so that they read in the title's order.

NSStatusItem::Placement NSStatusItem::placementOf(const QString& trayProgram)
{
    // Xfce's tray (in the panel, or in its plugin wrapper) puts a newcomer first;
    // swaybar lays its items out from the right end, so the first one registered
    // stands rightmost. waybar, LXQt and the protocol's own order: each newcomer last.
    const QString name = trayProgram.section(QLatin1Char('/'), -1);
    if (isXfceTray(trayProgram) || name == QLatin1String("swaybar"))
        return Placement::First;
    return Placement::Last;
}

bool NSStatusItem::isXfceTray(const QString& trayProgram)
{
    // The panel as the session starts it (by name or from a bin folder), or the
    // wrapper that runs its external plugins, where distributions put it.
    static const QRegularExpression xfce(
        QStringLiteral("^((/usr(/local)?)?/bin/)?xfce4-panel$|^/usr(/local)?/(lib|lib64|libexec)(/[^/]+)?/xfce4/panel/wrapper-2\\.0$"));
    return xfce.match(trayProgram).hasMatch();
}

QList<int> NSStatusItem::displayOrder(int count, int rows)
{
    // A tray of several rows fills them column by column: the square at each place
    // is the one that a reader, row by row, expects there.
    rows = std::clamp(rows, 1, std::max(count, 1));
    const int columns = (count + rows - 1) / rows;
    QList<int> order(count, 0);
    int next = 0;
    for (int row = 0; row < rows; ++row) {
        for (int column = 0; column < columns; ++column) {
            if (column * rows + row < count)
                order[column * rows + row] = next++;
        }
    }
    return order;
}

namespace {

const QString kItemId = QStringLiteral("com.orvane.kelvara.menu");

// The tray plugin's name in its panel's settings ("plugin-N"), empty without one.
QString xfceTrayPlugin(const QVariantMap& panelSettings)
{
    QString plugin;
    for (auto entry = panelSettings.cbegin(); entry != panelSettings.cend(); ++entry) {
        static const QRegularExpression pluginKey(QStringLiteral("^/plugins/(plugin-\\d+)$"));
        const QRegularExpressionMatch match = pluginKey.match(entry.key());
        if (match.hasMatch() && entry.value().toString() == QLatin1String("systray"))
            plugin = match.captured(1);
    }
    return plugin;
}

// An array of the panel's settings, which the bus brings as variants: its first entries.
QVariantList settingsArray(const QVariant& array, qsizetype most)
{
    QVariantList list;
    if (!array.canConvert<QDBusArgument>())
        return array.toList().mid(0, most);
    const QDBusArgument argument = array.value<QDBusArgument>();
    if (argument.currentSignature() != QLatin1String("av"))
        return list;
    argument.beginArray();
    while (!argument.atEnd() && list.size() < most) {
        QDBusVariant value;
        argument >> value;
        list.append(value.variant());
    }
    argument.endArray();
    return list;
}

}  // namespace

std::optional<QVariantMap> NSStatusItem::xfcePanelSettings(const QDBusMessage& reply)
{
    // Anyone may own Xfconf's name: an answer of another shape is no answer, and a
    // huge one is read only as far as a panel's settings go.
    constexpr int kMostSettings = 4096;
    const QVariant body = reply.arguments().value(0);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.signature() != QLatin1String("a{sv}") ||
        !body.canConvert<QDBusArgument>())
        return std::nullopt;
    QVariantMap settings;
    const QDBusArgument argument = body.value<QDBusArgument>();
    argument.beginMap();
    for (int read = 0; !argument.atEnd() && read < kMostSettings; ++read) {
        QString key;
        QDBusVariant value;
        argument.beginMapEntry();
        argument >> key >> value;
        argument.endMapEntry();
        if (key.startsWith(QLatin1String("/plugins/")) || key.startsWith(QLatin1String("/panels/")))
            settings.insert(key, value.variant());
    }
    argument.endMap();
    return settings;
}

int NSStatusItem::xfceTrayRows(const QVariantMap& panelSettings)
{
    // The tray plugin, the panel that holds it, and how many rows of icons fit.
    const QString plugin = xfceTrayPlugin(panelSettings);
    if (plugin.isEmpty())
        return 1;
    const QString settings = QStringLiteral("/plugins/") + plugin + QLatin1Char('/');
    if (panelSettings.value(settings + QStringLiteral("single-row")).toBool())
        return 1;
    const int id = plugin.section(QLatin1Char('-'), 1).toInt();
    for (auto entry = panelSettings.cbegin(); entry != panelSettings.cend(); ++entry) {
        if (!entry.key().endsWith(QLatin1String("/plugin-ids")))
            continue;
        QList<int> list;
        for (const QVariant& value : settingsArray(entry.value(), 256))
            list.append(value.toInt());
        if (!list.contains(id))
            continue;
        const QString panel = entry.key().chopped(int(qstrlen("/plugin-ids"))) + QLatin1Char('/');
        const int panelRows = std::max(1, panelSettings.value(panel + QStringLiteral("nrows"), 1).toInt());
        const int size = panelSettings.value(panel + QStringLiteral("size"), 30).toInt() / panelRows;
        // Each icon takes its size and a pixel of padding on either side.
        const int icon = std::max(8, panelSettings.value(settings + QStringLiteral("icon-size"), 22).toInt());
        return std::clamp(size / (icon + 2), 1, 16);
    }
    return 1;
}

QStringList NSStatusItem::xfceKnownIds(const QVariantMap& panelSettings)
{
    const QString plugin = xfceTrayPlugin(panelSettings);
    if (plugin.isEmpty())
        return {};
    // The list holds every item the tray has ever seen, ours few among them.
    constexpr qsizetype kMostRead = 4096;
    QStringList ours;
    for (int n = 0; n <= kMaxValueIcons; ++n)
        ours << itemId(n);
    QStringList known;
    const QVariant list = panelSettings.value(QStringLiteral("/plugins/") + plugin + QStringLiteral("/known-items"));
    for (const QVariant& entry : settingsArray(list, kMostRead)) {
        const QString id = entry.toString();
        if (ours.contains(id) && !known.contains(id))
            known << id;
    }
    return known;
}

QString NSStatusItem::itemId(int n)
{
    return n == 0 ? kItemId : kItemId + QStringLiteral("-%1").arg(n);
}

NSStatusItem::Registration NSStatusItem::registrationInOrder(int count, int rows, bool newcomersFirst)
{
    Registration registration;
    for (int square = 0; square < count; ++square)
        registration.ids << itemId(square);
    registration.order = displayOrder(count, rows);
    if (newcomersFirst)
        std::reverse(registration.order.begin(), registration.order.end());
    return registration;
}

NSStatusItem::Registration NSStatusItem::xfceRegistration(int count, int rows, const QStringList& knownIds)
{
    // A known Id keeps its place in the tray's list, whatever the order of
    // registration: only new ones move, each to the front. So the new Ids take
    // the tray's first places (the last one registered the very first place),
    // and the known ones the places after them, in the list's order. The Ids
    // are ours to choose from a fixed few, so the list never grows past those.
    const QList<int> places = displayOrder(count, rows);
    const qsizetype kept = std::min<qsizetype>(knownIds.size(), count);
    QStringList ids;
    for (int n = 0; ids.size() < count - kept && n <= kMaxValueIcons; ++n) {
        if (!knownIds.contains(itemId(n)))
            ids << itemId(n);
    }
    const qsizetype fresh = ids.size();
    ids << knownIds.mid(0, kept);
    Registration registration;
    registration.ids.resize(count);
    for (qsizetype place = 0; place < std::min<qsizetype>(count, ids.size()); ++place)
        registration.ids[places.at(place)] = ids.at(place);
    for (qsizetype place = fresh - 1; place >= 0; --place)
        registration.order << places.at(place);
    for (qsizetype place = fresh; place < count; ++place)
        registration.order << places.at(place);
    return registration;
}
