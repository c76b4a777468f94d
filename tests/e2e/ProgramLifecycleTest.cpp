#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QScopeGuard>
#include <QThread>
#include <csignal>
#include <gtest/gtest.h>
#include <optional>
#include <string_view>

#include "KelvaraInHome.h"
#include "NSRunningApplication.h"
#include "PrivateBus.h"
#include "ProcessEnd.h"
#include "TestHome.h"

namespace {

struct Program {
    const char* path;
    const char* identifier;
    // A setting it writes on its way out, when it has one.
    const char* savedOnQuit;
};

void PrintTo(const Program& program, std::ostream* out)
{
    *out << program.identifier;
}

bool ownsItsName(const QString& identifier, qint64 pid)
{
    for (const NSRunningApplication& running : NSRunningApplication::runningApplicationsWithBundleIdentifier(identifier))
        if (running.processIdentifier() == pid)
            return true;
    return false;
}

class ProgramLifecycleTest : public ::testing::TestWithParam<Program> {
protected:
    void SetUp() override { testApplication(); }

    // The program in its own home, offscreen; true once it owns its bus name,
    // which it takes after its signal handling is in place.
    ::testing::AssertionResult start(QProcess& program, const TestHome& home)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", home.path());
        env.insert("QT_QPA_PLATFORM", "offscreen");
        // A desktop session always has a private runtime folder; CI may not.
        const QString runtime = home.path() + "/run";
        QDir().mkpath(runtime);
        QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        env.insert("XDG_RUNTIME_DIR", runtime);
        program.setProcessEnvironment(env);
        program.start(QStringLiteral(KELVARA_APP_DIR) + GetParam().path, {});
        if (!program.waitForStarted(5000))
            return ::testing::AssertionFailure() << "did not start";
        const QString identifier = QString::fromLatin1(GetParam().identifier);
        if (!waitUntil([&] { return program.state() != QProcess::Running || ownsItsName(identifier, program.processId()); },
                       60000) ||
            program.state() != QProcess::Running)
            return ::testing::AssertionFailure() << "exited on its own: " << program.readAllStandardError().constData();
        return ::testing::AssertionSuccess();
    }

    static void killAllIn(const TestHome& home)
    {
        for (const qint64 pid : processesInHome(home.path()))
            ::kill(static_cast<pid_t>(pid), SIGKILL);
    }
};

// Each program runs until it is told to stop, says nothing, and stops cleanly.
TEST_P(ProgramLifecycleTest, QuietUntilTerminatedThenExitsCleanly)
{
    // A bus of its own: a copy of the program from another test would make this one wait in line.
    const PrivateBus bus;
    const TestHome home;
    QProcess program;
    ASSERT_TRUE(start(program, home));

    ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
    ASSERT_TRUE(program.waitForFinished(30000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
    EXPECT_EQ(program.readAllStandardOutput(), "");
    // The offscreen platform has no size hints to pass to a window manager
    // and says so whenever the window's least size follows its content: the
    // platform's line, not the program's.
    QByteArray errors = program.readAllStandardError();
    errors.replace("This plugin does not support propagateSizeHints()\n", "");
    EXPECT_EQ(errors, "");
    // Kelvara starts its companions, which outlive it.
    killAllIn(home);
}

// A session that ends without stopping the programs takes their bus along: each
// one left behind leaves too, by the normal way out, and starts nothing on its
// way (Kelvara Menu starts Kelvara Helper when none is on the bus).
TEST_P(ProgramLifecycleTest, LeavesWhenItsSessionBusEnds)
{
    std::optional<PrivateBus> bus(std::in_place);
    const TestHome home;
    QProcess program;
    const auto cleanUp = qScopeGuard([&] { killAllIn(home); });
    ASSERT_TRUE(start(program, home));
    // Kelvara's companions on the bus too, or one may start after it has gone.
    if (GetParam().identifier == std::string_view("com.orvane.kelvara")) {
        ASSERT_TRUE(waitUntil([] {
            return !NSRunningApplication::runningApplicationsWithBundleIdentifier("com.orvane.kelvara.helper").isEmpty() &&
                   !NSRunningApplication::runningApplicationsWithBundleIdentifier("com.orvane.kelvara.menu").isEmpty();
        }, 60000));
    }
    const QString settings = home.path() +
        "/Library/Group Containers/group.com.orvane.kelvara/Library/Preferences/group.com.orvane.kelvara.plist";
    QFile::remove(settings);

    bus.reset();
    ASSERT_TRUE(finishes(program, 30000)) << "still running without a bus";
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
    EXPECT_TRUE(program.readAllStandardError().contains("session bus has gone"));
    if (GetParam().savedOnQuit) {
        QFile saved(settings);
        ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
        EXPECT_TRUE(saved.readAll().contains(GetParam().savedOnQuit));
    }
    const auto left = [&] { return processesInHome(home.path()); };
    EXPECT_TRUE(waitUntil([&] { return left().isEmpty(); }, 30000)) << left().size() << " still running";
}

INSTANTIATE_TEST_SUITE_P(Programs, ProgramLifecycleTest,
                         ::testing::Values(Program{"/Contents/MacOS/Kelvara", "com.orvane.kelvara", "KLMainWindowGeometry"},
                                           Program{"/Contents/Components/Kelvara Helper.app/Contents/MacOS/Kelvara Helper",
                                                   "com.orvane.kelvara.helper", nullptr},
                                           Program{"/Contents/Components/Kelvara Menu.app/Contents/MacOS/Kelvara Menu",
                                                   "com.orvane.kelvara.menu", nullptr}));

}  // namespace
