/*
 * Resolves, launches and lists the three programs of the Kelvara bundle by bundle identifier, and
 * opens files or URLs through the desktop. Executable paths are built from the enclosing .app,
 * which is derived from the main bundle's path, so a companion inside Components finds the same
 * outer app as Kelvara itself. A process-wide recorder diverts openURL, and openFile through it,
 * into a list while recording is on.
 */
#include "NSWorkspace.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <utility>

#include "NSBundle.h"
#include "SessionBus.h"

namespace {

constexpr QLatin1StringView kKelvara("com.orvane.kelvara");
constexpr QLatin1StringView kHelper("com.orvane.kelvara.helper");
constexpr QLatin1StringView kMenu("com.orvane.kelvara.menu");

// Kelvara.app itself, whether the running program is it or one of its companions.
QString enclosingApplicationBundle()
{
    const QString bundle = QDir::cleanPath(NSBundle::mainBundle().bundlePath());
    // Outside an .app bundle this is empty, so every path lookup and identifier launch fails.
    if (!bundle.endsWith(QLatin1String(".app")))
        return {};
    const QFileInfo info(bundle);
    QDir components = info.dir();
    // For ".../Kelvara.app/Contents/Components/Kelvara Menu.app" the parent chain Components,
    // Contents, Kelvara.app matches and the outer app is returned; any break in the chain falls
    // back to the bundle itself.
    if (components.dirName() == QLatin1String("Components") && components.cdUp() &&
        components.dirName() == QLatin1String("Contents") && components.cdUp() &&
        components.dirName().endsWith(QLatin1String(".app")))
        return components.absolutePath();
    return bundle;
}

struct OpenRecorder {
    bool recording = false;
    QList<QUrl> opened;
};

OpenRecorder& openRecorder()
{
    // Allocated once and never deleted, so it stays usable during static destruction at exit.
    static auto* recorder = new OpenRecorder;
    return *recorder;
}

}  // namespace

NSWorkspace& NSWorkspace::sharedWorkspace()
{
    static auto* workspace = new NSWorkspace;
    return *workspace;
}

QList<NSRunningApplication> NSWorkspace::runningApplications() const
{
    QList<NSRunningApplication> running;
    for (const QLatin1StringView identifier : {kKelvara, kHelper, kMenu}) {
        const QList<NSRunningApplication> owners = NSRunningApplication::runningApplicationsWithBundleIdentifier(identifier);
        // Only the first instance per identifier is kept: at most three entries, in the order
        // Kelvara, Helper, Menu.
        if (!owners.isEmpty())
            running.append(owners.first());
    }
    return running;
}

QString NSWorkspace::executablePathForBundleIdentifier(const QString& bundleIdentifier) const
{
    const QString app = enclosingApplicationBundle();
    if (app.isEmpty())
        return {};
    if (bundleIdentifier == kKelvara)
        return app + QLatin1String("/Contents/MacOS/Kelvara");
    if (bundleIdentifier == kHelper)
        return app + QLatin1String("/Contents/Components/Kelvara Helper.app/Contents/MacOS/Kelvara Helper");
    if (bundleIdentifier == kMenu)
        return app + QLatin1String("/Contents/Components/Kelvara Menu.app/Contents/MacOS/Kelvara Menu");
    return {};
}

bool NSWorkspace::launchApplicationWithBundleIdentifier(const QString& bundleIdentifier,
                                                        const QStringList& arguments) const
{
    const QString path = executablePathForBundleIdentifier(bundleIdentifier);
    // An unknown identifier yields an empty path and returns false before anything is started.
    return !path.isEmpty() && launchApplicationAtPath(path, arguments);
}

bool NSWorkspace::launchApplicationAtPath(const QString& executablePath, const QStringList& arguments) const
{
    const QFileInfo program(executablePath);
    // Refuses missing or non-executable files, and refuses after the session bus has ended.
    if (!program.isFile() || !program.isExecutable() || SessionBus::hasEnded())
        return false;
    return QProcess::startDetached(program.absoluteFilePath(), arguments);
}

bool NSWorkspace::openFile(const QString& path) const
{
    return openURL(QUrl::fromLocalFile(path));
}

bool NSWorkspace::openURL(const QUrl& url) const
{
    if (openRecorder().recording) {
        openRecorder().opened.append(url);
        return true;
    }
    return QDesktopServices::openUrl(url);
}

void NSWorkspace::setRecordsOpensForTesting(bool record)
{
    openRecorder().recording = record;
    // Switching either way discards opens recorded before.
    openRecorder().opened.clear();
}

QList<QUrl> NSWorkspace::takeOpenedURLsForTesting()
{
    // Hands over the recorded URLs and leaves the list empty, so each call returns only the opens
    // since the previous one.
    return std::exchange(openRecorder().opened, {});
}
