#include "NSStatusItem.h"

#include <QDBusArgument>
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

int NSStatusItem::xfceTrayRows(const QVariantMap& panelSettings)
{
    // The tray plugin, the panel that holds it, and how many rows of icons fit.
    QString plugin;
    for (auto entry = panelSettings.cbegin(); entry != panelSettings.cend(); ++entry) {
        static const QRegularExpression pluginKey(QStringLiteral("^/plugins/(plugin-\\d+)$"));
        const QRegularExpressionMatch match = pluginKey.match(entry.key());
        if (match.hasMatch() && entry.value().toString() == QLatin1String("systray"))
            plugin = match.captured(1);
    }
    if (plugin.isEmpty())
        return 1;
    const QString settings = QStringLiteral("/plugins/") + plugin + QLatin1Char('/');
    if (panelSettings.value(settings + QStringLiteral("single-row")).toBool())
        return 1;
    const int id = plugin.section(QLatin1Char('-'), 1).toInt();
    for (auto entry = panelSettings.cbegin(); entry != panelSettings.cend(); ++entry) {
        if (!entry.key().endsWith(QLatin1String("/plugin-ids")))
            continue;
        const QVariant ids = entry.value();
        QList<int> list;
        if (ids.canConvert<QDBusArgument>()) {
            const QDBusArgument argument = ids.value<QDBusArgument>();
            argument.beginArray();
            while (!argument.atEnd() && list.size() < 256) {
                QDBusVariant value;
                argument >> value;
                list.append(value.variant().toInt());
            }
            argument.endArray();
        } else {
            for (const QVariant& value : ids.toList())
                list.append(value.toInt());
        }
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
