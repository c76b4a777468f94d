/*
 * Tests that the workspace finds each of the three programs' executables inside the enclosing
 * application from any of its bundles. It also tests that nothing is found or launched outside a
 * bundle, from a missing or non-executable file, or from a folder. A global environment gives this
 * binary a second role: with KELVARA_TEST_LAUNCH_AS_BUS_ENDS set, it launches on a private bus,
 * ends that bus, launches again, prints one result line and exits before any test. The last test
 * runs the binary in that role and checks the line.
 */
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <optional>

#include "DirectLauncher.h"
#include "NSBundle.h"
#include "NSWorkspace.h"
#include "PrivateBus.h"
#include "QtApplication.h"
#include "SessionBus.h"

namespace {

// KELVARA_APP_DIR is a build-time macro naming the application folder; the two component bundles
// sit under its Contents/Components.
const QString kApp = QStringLiteral(KELVARA_APP_DIR);
const QString kHelperBundle = kApp + "/Contents/Components/Kelvara Helper.app";
const QString kMenuBundle = kApp + "/Contents/Components/Kelvara Menu.app";

// With KELVARA_TEST_LAUNCH_AS_BUS_ENDS set, this binary launches a program on a
// bus of its own, ends the bus, launches it again, says what became of each and
// exits before any test.
class LaunchAsBusEndsRole : public ::testing::Environment {
public:
    void SetUp() override
    {
        // Without the variable this environment does nothing, so ordinary runs go straight to the
        // tests.
        if (qEnvironmentVariableIsEmpty("KELVARA_TEST_LAUNCH_AS_BUS_ENDS"))
            return;
        testApplication();
        // The optional lets the private bus be destroyed at a chosen moment with reset(), so the
        // second launch happens after the session has ended.
        std::optional<PrivateBus> bus(std::in_place);
        const bool connected = SessionBus::connection().isConnected();
        const bool before = NSWorkspace::sharedWorkspace().launchApplicationAtPath("/bin/true");
        bus.reset();
        // Waits up to 10 s for the shared connection to notice that the bus is gone before the
        // second attempt.
        const bool ended = waitUntil([] { return SessionBus::hasEnded(); }, 10000);
        const bool after = NSWorkspace::sharedWorkspace().launchApplicationAtPath("/bin/true");
        // A job started at once (no service manager) is refused the same way.
        qint64 pid = 0, startTime = -1;
        const QVariantMap job{{"Label", "com.orvane.kelvara.test"}, {"ProgramArguments", QStringList{"/bin/true"}}};
        const bool jobStarted = DirectLauncher::start(job, &pid, &startTime).isEmpty();
        std::printf("connected:%d before:%d ended:%d after:%d job:%d\n", connected, before, ended, after, jobStarted);
        std::fflush(stdout);
        // _Exit skips the tests and the static destructors, and it does not flush stdio; that is
        // why stdout is flushed just before it.
        std::_Exit(0);
    }
};

// Registering at static initialisation makes gtest run this SetUp before any test, which lets the
// role exit first.
[[maybe_unused]] auto* const g_launchAsBusEndsRole = ::testing::AddGlobalTestEnvironment(new LaunchAsBusEndsRole);

class WorkspaceTest : public ::testing::Test {
protected:
    // Clearing the override keeps one test's bundle path from leaking into the next.
    void TearDown() override { NSBundle::setMainBundlePathForTesting({}); }
};

TEST_F(WorkspaceTest, EachProgramFindsAllThreeInsideTheEnclosingApplication)
{
    auto& workspace = NSWorkspace::sharedWorkspace();
    // Each bundle acts as the main bundle in turn, and all three must give the same absolute
    // paths.
    for (const QString& bundle : {kApp, kHelperBundle, kMenuBundle}) {
        SCOPED_TRACE(bundle.toStdString());
        NSBundle::setMainBundlePathForTesting(bundle);
        const QString kelvara = workspace.executablePathForBundleIdentifier("com.orvane.kelvara");
        const QString helper = workspace.executablePathForBundleIdentifier("com.orvane.kelvara.helper");
        const QString menu = workspace.executablePathForBundleIdentifier("com.orvane.kelvara.menu");
        EXPECT_EQ(kelvara, kApp + "/Contents/MacOS/Kelvara");
        EXPECT_EQ(helper, kHelperBundle + "/Contents/MacOS/Kelvara Helper");
        EXPECT_EQ(menu, kMenuBundle + "/Contents/MacOS/Kelvara Menu");
        for (const QString& path : {kelvara, helper, menu})
            EXPECT_TRUE(QFileInfo(path).isExecutable()) << path.toStdString();
        EXPECT_EQ(workspace.executablePathForBundleIdentifier("com.orvane.other"), QString());
        EXPECT_EQ(workspace.executablePathForBundleIdentifier(""), QString());
    }
}

TEST_F(WorkspaceTest, NothingIsFoundOrLaunchedOutsideABundleOrFromUnusableFiles)
{
    const QTemporaryDir dir;
    NSBundle::setMainBundlePathForTesting(dir.path());
    auto& workspace = NSWorkspace::sharedWorkspace();
    EXPECT_EQ(workspace.executablePathForBundleIdentifier("com.orvane.kelvara.helper"), QString());
    EXPECT_FALSE(workspace.launchApplicationWithBundleIdentifier("com.orvane.kelvara.helper"));

    QFile plain(dir.filePath("not-executable"));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.write("#!/bin/true\n");
    plain.close();
    // Owner read and write only, with no execute bit, so the launch must fail even though the file
    // starts with a shebang.
    plain.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    EXPECT_FALSE(workspace.launchApplicationAtPath(plain.fileName()));
    EXPECT_FALSE(workspace.launchApplicationAtPath(dir.filePath("missing")));
    // A folder is executable but is no program.
    EXPECT_FALSE(workspace.launchApplicationAtPath(dir.path()));

    // Nor from a program whose session has ended: it would run on alone.
    QProcess role;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("KELVARA_TEST_LAUNCH_AS_BUS_ENDS", "1");
    role.setProcessEnvironment(env);
    // /proc/self/exe links to this test binary, which the variable puts into the bus-ending role.
    role.start(QFile::symLinkTarget("/proc/self/exe"), {});
    ASSERT_TRUE(role.waitForFinished(30000));
    const QByteArray said = role.readAllStandardOutput();
    // The expected line is: connected, first launch made, bus ended in time, later launch and
    // direct job both refused. The leading newline anchors the match to the start of a line.
    EXPECT_TRUE(said.contains("\nconnected:1 before:1 ended:1 after:0 job:0\n")) << said.toStdString();
}

}  // namespace
