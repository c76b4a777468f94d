/*
 * Starts a job described by a map of launchd-style keys as a detached process, then tracks it by
 * pid together with its start time from /proc/<pid>/stat, so a pid the kernel hands to another
 * process is never mistaken for the job. start yields the pair, isRunning compares it with the
 * live value, and stop sends SIGTERM, waits, then sends SIGKILL.
 */
#include "DirectLauncher.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QThread>
#include <csignal>

#include "LaunchdJob.h"
#include "SessionBus.h"

namespace DirectLauncher {

namespace {

// Only a string value counts; a missing key or another type gives an empty string, which callers
// read as unset.
QString textValue(const QVariantMap& job, const char* key)
{
    const QVariant value = job.value(QLatin1String(key));
    return value.typeId() == QMetaType::QString ? value.toString() : QString();
}

// Polls every 10 ms and blocks the calling thread; false means the process still ran when the
// deadline passed.
bool waitUntilGone(qint64 pid, qint64 startTime, int milliseconds)
{
    const QDeadlineTimer deadline(milliseconds);
    while (isRunning(pid, startTime)) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(10);
    }
    return true;
}

}  // namespace

// An empty result means success, with pid and startTime filled; on failure a message is returned
// and neither is written.
QString start(const QVariantMap& job, qint64* pid, qint64* startTime)
{
    // A companion started now would inherit a bus that is gone and never find its way out.
    if (SessionBus::hasEnded())
        return QStringLiteral("The session bus has gone; nothing is started.");
    const LaunchdJob::Command command = LaunchdJob::commandOf(job);
    QProcess process;
    process.setProgram(command.program);
    // The first element of the command's arguments stands for the program itself, which QProcess
    // passes on its own, so it is dropped.
    process.setArguments(command.arguments.mid(1));

    const QString workingDirectory = textValue(job, "WorkingDirectory");
    process.setWorkingDirectory(workingDirectory.isEmpty() ? QDir::homePath() : workingDirectory);

    // The job's variables are laid over this process's environment; values that are not strings
    // are skipped.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    const QVariantMap variables = job.value(QStringLiteral("EnvironmentVariables")).toMap();
    for (auto it = variables.begin(); it != variables.end(); ++it) {
        if (it.value().typeId() == QMetaType::QString)
            environment.insert(it.key(), it.value().toString());
    }
    process.setProcessEnvironment(environment);

    const QString input = textValue(job, "StandardInPath");
    const QString output = textValue(job, "StandardOutPath");
    const QString errors = textValue(job, "StandardErrorPath");
    process.setStandardInputFile(input.isEmpty() ? QProcess::nullDevice() : input);
    process.setStandardOutputFile(output.isEmpty() ? QProcess::nullDevice() : output, QIODevice::Append);
    process.setStandardErrorFile(errors.isEmpty() ? QProcess::nullDevice() : errors, QIODevice::Append);

    qint64 started = 0;
    // Detached, the child outlives this QProcess, which is destroyed on return.
    if (!process.startDetached(&started))
        return QStringLiteral("Cannot start %1: %2").arg(command.program, process.errorString());
    *pid = started;
    *startTime = processStartTime(started);
    return {};
}

qint64 processStartTime(qint64 pid)
{
    if (pid <= 0)
        return -1;
    // Returns the start time in clock ticks since boot, or -1 for a pid of zero or less, an
    // unreadable file, a malformed line, or a zombie or dead process.
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray stat = file.readAll();
    // The command name in parentheses may hold spaces and parentheses itself.
    const qsizetype close = stat.lastIndexOf(')');
    if (close < 0)
        return -1;
    // Skipping ") " makes index 0 field 3, so field n sits at index n - 3 and the start time at
    // index 19.
    const QList<QByteArray> fields = stat.mid(close + 2).split(' ');
    // After the name: state is field 3 of the line, start time field 22.
    if (fields.size() < 20 || fields.at(0) == "Z" || fields.at(0) == "X")
        return -1;
    bool ok = false;
    const qint64 ticks = fields.at(19).toLongLong(&ok);
    return ok ? ticks : -1;
}

bool isRunning(qint64 pid, qint64 startTime)
{
    return startTime >= 0 && processStartTime(pid) == startTime;
}

// Returns true once the process is gone. With timeoutSeconds 5, it waits up to 5 s after SIGTERM,
// then up to 2 s after SIGKILL; with 0 or less it checks once, right after SIGTERM.
bool stop(qint64 pid, qint64 startTime, int timeoutSeconds)
{
    if (!isRunning(pid, startTime))
        return true;
    ::kill(static_cast<pid_t>(pid), SIGTERM);
    if (timeoutSeconds <= 0)
        return !isRunning(pid, startTime);
    if (waitUntilGone(pid, startTime, timeoutSeconds * 1000))
        return true;
    ::kill(static_cast<pid_t>(pid), SIGKILL);
    return waitUntilGone(pid, startTime, 2000);
}

}  // namespace DirectLauncher
