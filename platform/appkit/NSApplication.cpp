/*
 * Process-wide singleton that brings the visible top-level windows forward and asks the event loop
 * to quit.
 */
#include "NSApplication.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QWindow>

NSApplication& NSApplication::sharedApplication()
{
    static auto* application = new NSApplication;
    return *application;
}

void NSApplication::activateIgnoringOtherApps(bool)
{
    // A plain QCoreApplication has no windows, so there is nothing to raise; the flag argument is
    // ignored.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return;
    for (QWindow* window : QGuiApplication::topLevelWindows()) {
        if (!window->isVisible())
            continue;
        window->raise();
        window->requestActivate();
    }
}

void NSApplication::terminate()
{
    // Queued, so quit runs from the event loop after the caller returns; with no application
    // object this does nothing.
    if (QCoreApplication* application = QCoreApplication::instance())
        QMetaObject::invokeMethod(application, &QCoreApplication::quit, Qt::QueuedConnection);
}
