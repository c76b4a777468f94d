#pragma once
// Waits for a child to end. QProcess::waitForFinished is false for one whose end
// was seen already (by waitForReadyRead or the event loop turning); this is true.
#include <QProcess>

inline bool finishes(QProcess& process, int timeoutMs)
{
    if (process.state() == QProcess::NotRunning)
        return process.error() != QProcess::FailedToStart;
    return process.waitForFinished(timeoutMs);
}
