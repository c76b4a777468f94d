/*
 * Tests LDLaunchCtl, the controller that writes job property lists into the home's
 * Library/LaunchAgents folder and hands them to a service manager. Each test gets its setup from
 * LaunchdTest. TestHome gives an isolated home, ConsoleUser fakes who is logged in, and
 * TestAuthority records and answers authorization requests. Tests that need a service manager
 * register FakeSystemd on the session bus and compare the D-Bus calls it records. Without it, the
 * controller starts and stops programs itself. The covered areas are error codes and their texts,
 * the order of validation in add, write failures, removal, authorization for the privileged
 * domains, and dotted-version comparison.
 */
#include <QDBusConnection>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <cerrno>
#include <gtest/gtest.h>
#include <unistd.h>

#include "FakeSystemd.h"
#include "LDLaunchCtl.h"
#include "LaunchdTestSupport.h"
#include "NSBundle.h"
#include "NSString+LDVersion.h"
#include "PropertyList.h"
#include "QtApplication.h"
#include "ServiceManagement.h"
#include "SystemdUserManager.h"
#include "TestHome.h"

namespace {

// Mode 0755 as Qt flags. For a file the current user owns, QFileInfo sets the User bits along with
// the Owner bits, so both must be present for the equality checks on the created folders to hold.
constexpr auto kRWXR_XR_X = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                            QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser |
                            QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::ExeOther;

// /bin/sleep 30 runs long enough that a started instance is still alive when a test reads its PID
// or stops it.
LDLaunchJob sleepJob(const QString& label, bool runAtLoad = true)
{
    LDLaunchJob job;
    job.setLabel(label);
    job.setProgramArguments({QStringLiteral("/bin/sleep"), QStringLiteral("30")});
    job.setRunAtLoad(runAtLoad);
    return job;
}

// Built from QDir::homePath(), so it follows the home that TestHome redirects to. Example: label
// com.example.x gives <home>/Library/LaunchAgents/com.example.x.plist.
QString jobFile(const QString& label)
{
    return QDir::homePath() + "/Library/LaunchAgents/" + label + ".plist";
}

using LDLaunchCtlErrorTest = LaunchdTest;
using LDLaunchCtlAddTest = LaunchdTest;
using LDLaunchCtlRemoveTest = LaunchdTest;
using LDLaunchCtlAuthorizationTest = LaunchdTest;
using LDLaunchCtlJobTest = LaunchdTest;

// Polls for at most 300 × 10 ms = 3 s. The field after the parenthesised command name in
// /proc/<pid>/stat is the state letter. A process counts as gone when the file can't be opened or
// its state is Z, because an exited child nobody has reaped still has a stat entry.
bool waitUntilGone(qint64 pid)
{
    for (int i = 0; i < 300; ++i) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly) || stat.readAll().contains(") Z "))
            return true;
        QThread::msleep(10);
    }
    return false;
}

// Codes 1 to 19 map in order onto the fixed table, each in the controller's own domain.
// errorWithCode returns false for every nonzero code and true only for 0.
TEST_F(LDLaunchCtlErrorTest, FixedTableAndSecurityTexts)
{
    // Indexed by code - 1. Example: code 3 reads messages[2], "Job not loaded"; code 19 reads the
    // last entry, with its typographic apostrophe.
    const QStringList messages{
        "The job label is not valid.",
        "The Submitted Job was missing some required keys",
        "Job not loaded",
        "The specified job already exists",
        "The specified job is already loaded",
        "Could not load job",
        "Unable to install the privileged helper tool",
        "Unable to remove the privileged helper tool",
        "Cannot unload The helper tool, it is not currently loaded.",
        "Unable to remove some files associated with the privileged helper tool",
        "Could not unload job",
        "There were problems reloading the job",
        "Could not find the specified launchd.plist to load the job",
        "The suggested file to remove is a directory.",
        "There were problem writing to the file",
        "More than one job matched that description",
        "You are not authorized to to perform this action",
        "Could not set the Job to run in the proper context",
        QString::fromUtf8("The path specified doesn\u2019t appear to be executable."),
    };
    for (int code = 1; code <= 19; ++code) {
        CFError error;
        EXPECT_FALSE(LDLaunchCtl::errorWithCode(code, &error));
        EXPECT_EQ(error.domain, "com.plovera.ldlaunchctl");
        EXPECT_EQ(error.code, code);
        EXPECT_EQ(error.localizedDescription(), messages.at(code - 1)) << code;
    }

    CFError cancelled;
    EXPECT_FALSE(LDLaunchCtl::errorWithCode(-60006, &cancelled));
    EXPECT_EQ(cancelled.localizedDescription(), "The authorization was canceled by the user.");
    CFError unknown;
    EXPECT_FALSE(LDLaunchCtl::errorWithCode(4242, &unknown));
    EXPECT_EQ(unknown.localizedDescription(), "An unknown problem occurred");
    CFError success;
    EXPECT_TRUE(LDLaunchCtl::errorWithCode(0, &success));
    EXPECT_EQ(success.code, 0);

    // With a null out-parameter the error is not dropped. It is logged as "Error: " plus its
    // description, both for a table code and for a passed CFError.
    const MessageLog log;
    EXPECT_FALSE(LDLaunchCtl::errorWithCode(3, nullptr));
    EXPECT_FALSE(LDLaunchCtl::errorWithCFError(CFError::make("x", 9, "launchd said no"), 9, nullptr));
    EXPECT_EQ(MessageLog::messages(), (QStringList{"Error: Job not loaded", "Error: launchd said no"}));

    // errorWithCFError with code argument 0 returns true, yet still copies the given error's own
    // domain and code into the out-parameter.
    CFError passedOn;
    EXPECT_TRUE(LDLaunchCtl::errorWithCFError(CFError::make("kSMErrorDomainLaunchd", 3, "gone"), 0, &passedOn));
    EXPECT_EQ(passedOn.domain, "kSMErrorDomainLaunchd");
    EXPECT_EQ(passedOn.code, 3);
}

// The fake bundle's strings table is a binary property list that holds only the text for code 3.
// Code 5 therefore falls back to the built-in English text. The main bundle path is reset at the
// end so later tests read the default.
TEST_F(LDLaunchCtlErrorTest, TranslatedMessagesComeFromTheMainBundlesTable)
{
    QTemporaryDir dir;
    const QString app = dir.path() + "/Kelvara.app";
    QDir().mkpath(app + "/Contents/Resources/en.lproj");
    QFile table(app + "/Contents/Resources/en.lproj/LDLaunchCtl.strings");
    ASSERT_TRUE(table.open(QIODevice::WriteOnly));
    table.write(PropertyList::toData(QVariantMap{{"Job not loaded", "The job is not loaded."}}, PropertyList::Format::Binary));
    table.close();
    NSBundle::setMainBundlePathForTesting(app);
    EXPECT_EQ(LDLaunchCtl::messageForCode(3), "The job is not loaded.");
    EXPECT_EQ(LDLaunchCtl::messageForCode(5), "The specified job is already loaded");
    NSBundle::setMainBundlePathForTesting({});
}

// Validation order matters here. The nameless job whose program is a directory fails with 19, not
// 2, so executability is checked before the label's presence. Each failure leaves the home
// untouched, as the last check shows.
TEST_F(LDLaunchCtlAddTest, ValidationComesFirstAndWritesNothing)
{
    const TestHome home;
    LDLaunchCtl& controller = LDLaunchCtl::sharedController();

    LDLaunchJob notExecutable;
    notExecutable.setProgramArguments({home.path()});
    CFError error;
    EXPECT_FALSE(controller.add(notExecutable, 1, &error));
    EXPECT_EQ(error.code, 19);

    LDLaunchJob unnamed;
    unnamed.setProgramArguments({QStringLiteral("/bin/true")});
    EXPECT_FALSE(controller.add(unnamed, 1, &error));
    EXPECT_EQ(error.code, 2);

    // Labels with parent-directory parts, slashes, spaces or '@' all get code 1 with the table
    // text.
    for (const char* label : {"../../.bashrc", "a/b", "with space", "unit@instance"}) {
        LDLaunchJob escaping = sleepJob(QString::fromLatin1(label));
        EXPECT_FALSE(controller.add(escaping, 1, &error)) << label;
        EXPECT_EQ(error.code, 1) << label;
        EXPECT_EQ(error.localizedDescription(), "The job label is not valid.");
    }
    EXPECT_FALSE(QFileInfo::exists(home.path() + "/Library"));
}

TEST_F(LDLaunchCtlAddTest, AddMakesTheFolderWritesTheFileAndSubmits)
{
    testApplication();
    const TestHome home;
    FakeSystemd systemd;
    // Registration needs a running dbus-daemon; without one the test stops here.
    ASSERT_TRUE(systemd.registerOnSessionBus()) << "needs dbus-daemon";

    LDLaunchJob job = sleepJob(QStringLiteral("com.orvane.kelvara.helper"));
    job.setKeepAlive(QVariantMap{{"SuccessfulExit", true}});
    CFError error;
    ASSERT_TRUE(LDLaunchCtl::sharedController().add(job, 1, &error)) << qPrintable(error.localizedDescription());
    // A successful submit records domain 1 on the caller's job object.
    EXPECT_EQ(job.domain(), 1);

    // Both the Library folder and LaunchAgents are created, each with mode 0755.
    for (const QString& folder : {home.path() + "/Library", home.path() + "/Library/LaunchAgents"})
        EXPECT_EQ(QFileInfo(folder).permissions(), kRWXR_XR_X) << qPrintable(folder);
    const QString file = jobFile("com.orvane.kelvara.helper");
    // The written file round-trips to the job's dictionary and is stored as XML, not binary.
    EXPECT_EQ(PropertyList::readFile(file).toMap(), job.dictionary().value());
    EXPECT_TRUE(readAll(file).startsWith("<?xml"));

    // Exact call order: a lookup, a Reload so the manager sees the new unit file, enabling it,
    // then starting it because RunAtLoad is true.
    EXPECT_EQ(systemd.calls, (QStringList{"GetUnit com.orvane.kelvara.helper.service", "Reload",
                                          "EnableUnitFiles com.orvane.kelvara.helper.service",
                                          "StartUnit com.orvane.kelvara.helper.service"}));
    EXPECT_TRUE(systemd.units.value("com.orvane.kelvara.helper.service").enabled);
    EXPECT_TRUE(job.isCurrentlyLoaded());
    // The job's PID is the mainPID the fake reports for the unit.
    EXPECT_EQ(job.PID(), systemd.units.value("com.orvane.kelvara.helper.service").mainPID);

    // launchd's answer for a job it already holds is passed on.
    EXPECT_FALSE(LDLaunchCtl::sharedController().add(job, 1, &error));
    // A second add reports EEXIST in the launchd domain, not table code 4.
    EXPECT_EQ(error.domain, kSMErrorDomainLaunchd);
    EXPECT_EQ(error.code, EEXIST);

    systemd.calls.clear();
    ASSERT_TRUE(LDLaunchCtl::sharedController().remove("com.orvane.kelvara.helper", 1, &error))
        << qPrintable(error.localizedDescription());
    // remove stops the unit before looking it up, then disables it. It also deletes both the plist
    // and the generated unit file.
    EXPECT_EQ(systemd.calls.mid(0, 2), (QStringList{"StopUnit com.orvane.kelvara.helper.service",
                                                    "GetUnit com.orvane.kelvara.helper.service"}));
    EXPECT_TRUE(systemd.calls.contains("DisableUnitFiles com.orvane.kelvara.helper.service"));
    EXPECT_FALSE(QFileInfo::exists(file));
    EXPECT_FALSE(QFileInfo::exists(SystemdUserManager::unitDirectory() + "/com.orvane.kelvara.helper.service"));
    EXPECT_FALSE(job.isCurrentlyLoaded());
}

// A plain file named LaunchAgents stops the folder from being made. add fails with 15 and nothing
// is started.
TEST_F(LDLaunchCtlAddTest, AFolderThatCannotBeMadeIsAWriteError)
{
    const TestHome home;
    QDir().mkpath(home.path() + "/Library");
    QFile blocker(home.path() + "/Library/LaunchAgents");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    LDLaunchJob job = sleepJob(QStringLiteral("com.example.blocked"), false);
    CFError error;
    EXPECT_FALSE(LDLaunchCtl::sharedController().add(job, 1, &error));
    EXPECT_EQ(error.code, 15);
    EXPECT_EQ(error.localizedDescription(), "There were problem writing to the file");
    EXPECT_TRUE(LDLaunchCtl::allRunningJobsInDomain(1).isEmpty());

    // A folder where the job file goes is no file to replace: it stays as it is.
    ASSERT_TRUE(blocker.remove());
    // A folder now stands where the job file would go.
    ASSERT_TRUE(QDir().mkpath(jobFile("com.example.blocked") + "/inside"));
    error = {};
    EXPECT_FALSE(LDLaunchCtl::sharedController().add(job, 1, &error));
    EXPECT_EQ(error.domain, "com.plovera.ldlaunchctl");
    EXPECT_EQ(error.code, 15);
    EXPECT_EQ(error.localizedDescription(), "There were problem writing to the file");
    EXPECT_TRUE(LDLaunchCtl::allRunningJobsInDomain(1).isEmpty());
    EXPECT_TRUE(QFileInfo(jobFile("com.example.blocked") + "/inside").isDir());
    // Hidden entries are listed too, so any leftover temporary file beside the blocking folder
    // would make the comparison fail.
    const QStringList there =
        QDir(home.path() + "/Library/LaunchAgents").entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    EXPECT_EQ(there.join(' ').toStdString(), "com.example.blocked.plist");
}

// An empty console user and "loginwindow" both count as nobody logged in. add still succeeds,
// leaves domain 0 on the job, writes the file and starts nothing. unload then reports 3. The
// second pass adds over the file left by the first and still succeeds.
TEST_F(LDLaunchCtlAddTest, WithoutAConsoleUserTheFileIsWrittenButNothingSubmitted)
{
    const TestHome home;
    for (const QString& user : {QString(), QStringLiteral("loginwindow")}) {
        const ConsoleUser nobody(user);
        LDLaunchJob job = sleepJob(QStringLiteral("com.example.atlogin"));
        CFError error;
        EXPECT_TRUE(LDLaunchCtl::sharedController().add(job, 1, &error));
        EXPECT_EQ(job.domain(), 0);
        EXPECT_TRUE(QFileInfo(jobFile("com.example.atlogin")).isFile());
        EXPECT_TRUE(LDLaunchCtl::allRunningJobsInDomain(1).isEmpty());
        EXPECT_FALSE(LDLaunchCtl::sharedController().unload("com.example.atlogin", 1, &error));
        EXPECT_EQ(error.code, 3);
    }
}

// A job file with no matching unit: remove fails with ESRCH in the launchd domain, yet the file is
// deleted.
TEST_F(LDLaunchCtlRemoveTest, AJobTheManagerDoesNotHoldLosesItsFileAnyway)
{
    const TestHome home;
    const QString file = jobFile("com.orvane.kelvara.menu");
    QDir().mkpath(QFileInfo(file).path());
    QFile stale(file);
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.write(PropertyList::toData(sleepJob("com.orvane.kelvara.menu").dictionary().value(), PropertyList::Format::Xml));
    stale.close();

    CFError error;
    EXPECT_FALSE(LDLaunchCtl::sharedController().remove("com.orvane.kelvara.menu", 1, &error));
    EXPECT_EQ(error.domain, kSMErrorDomainLaunchd);
    EXPECT_EQ(error.code, ESRCH);
    EXPECT_FALSE(QFileInfo::exists(file));

    // Other domains' files are never touched on that path, and bad labels reach no file.
    EXPECT_FALSE(LDLaunchCtl::sharedController().remove("../LaunchAgents/x", 1, &error));
    // A label with path parts gets EINVAL from remove, whereas add answers code 1.
    EXPECT_EQ(error.code, EINVAL);
}

// Domains 4 and 2 ask for rights first, with an operation-specific prompt. A cancel gives -60006
// and the cancel text. A refusal gives 17, and no privileged command is run.
TEST_F(LDLaunchCtlAuthorizationTest, PrivilegedDomainsAskFirstAndStopOnRefusal)
{
    const TestHome home;
    TestAuthority authority;
    LDLaunchJob job = sleepJob(QStringLiteral("com.example.daemon"));
    CFError error;

    authority.answer = TestAuthority::Answer::Cancel;
    EXPECT_FALSE(LDLaunchCtl::sharedController().add(job, 4, &error));
    EXPECT_EQ(error.code, -60006);
    EXPECT_EQ(error.localizedDescription(), "The authorization was canceled by the user.");
    EXPECT_EQ(authority.prompts.value(0), "Loading the job requires authorization.");
    // The flags value is checked exactly as it was passed to the authority.
    EXPECT_EQ(authority.flags, 19u);

    authority.answer = TestAuthority::Answer::Refuse;
    EXPECT_FALSE(LDLaunchCtl::sharedController().remove("com.example.daemon", 2, &error));
    EXPECT_EQ(error.code, 17);
    EXPECT_EQ(authority.prompts.value(1), "Unloading the job requires authorization.");
    EXPECT_TRUE(authority.commands.isEmpty());

    // The user's own domain needs nobody's permission.
    const int asked = static_cast<int>(authority.rights.size());
    // For domain 1, createAuthorization succeeds, leaves the reference null and requests no right.
    AuthorizationRef reference = nullptr;
    EXPECT_TRUE(LDLaunchCtl::sharedController().createAuthorization(&reference, 1, "x", "p", &error));
    EXPECT_EQ(reference, nullptr);
    EXPECT_EQ(authority.rights.size(), asked);
}

// The shared controller refuses session authorization and logs why, without asking. A controller
// of its own asks once, for a right that depends on whether the test runs as root.
TEST_F(LDLaunchCtlAuthorizationTest, SessionAuthorizationOnlyForOwnControllers)
{
    TestAuthority authority;
    const MessageLog log;
    EXPECT_FALSE(LDLaunchCtl::sharedController().authorizeWithPrompt("Please"));
    EXPECT_EQ(MessageLog::messages(), QStringList{"You cannot create session authorization for the shared controller."});
    EXPECT_TRUE(authority.rights.isEmpty());

    LDLaunchCtl controller;
    EXPECT_TRUE(controller.authorizeWithPrompt("Please"));
    EXPECT_TRUE(controller.hasSessionAuthorization());
    EXPECT_EQ(authority.prompts, QList<QByteArray>{"Performing administrative tasks requires authorization."});
    EXPECT_EQ(authority.rights, QStringList{::getuid() == 0 ? "com.apple.ServiceManagement.daemons.modify"
                                                            : "com.plovera.ldlaunchctl.controller.session.authorization"});
    // Held once, used by later operations without asking again.
    EXPECT_TRUE(controller.authorize());
    AuthorizationRef reference = nullptr;
    CFError error;
    EXPECT_TRUE(controller.createAuthorization(&reference, 4, "x", "p", &error));
    EXPECT_NE(reference, nullptr);
    EXPECT_EQ(authority.rights.size(), 1);
    controller.deauthorize();
    EXPECT_FALSE(controller.hasSessionAuthorization());
}

// No service manager answers here: programs are started and stopped directly.
TEST_F(LDLaunchCtlJobTest, LoadUnloadStartStopAndQueriesOnTheFallback)
{
    // With no FakeSystemd registered, add itself launches the program because RunAtLoad is true.
    const TestHome home;
    LDLaunchCtl& controller = LDLaunchCtl::sharedController();
    LDLaunchJob job = sleepJob(QStringLiteral("com.example.sleeper"));
    CFError error;
    ASSERT_TRUE(controller.add(job, 1, &error)) << qPrintable(error.localizedDescription());

    const std::optional<LDLaunchJob> running = LDLaunchCtl::runningJobWithLabel("com.example.sleeper", 1);
    ASSERT_TRUE(running.has_value());
    const qint64 pid = running->PID();
    EXPECT_GT(pid, 0);
    EXPECT_TRUE(running->isCurrentlyLoaded());
    // The upper-case "SLEEPER" still finds com.example.sleeper, so matching ignores case.
    EXPECT_EQ(LDLaunchCtl::runningJobsMatching("SLEEPER", 1).size(), 1);
    EXPECT_TRUE(LDLaunchCtl::runningJobsMatching("nothing", 1).isEmpty());
    EXPECT_EQ(LDLaunchCtl::allJobsFromFilesInDomain(1).size(), 1);
    ASSERT_TRUE(LDLaunchCtl::jobFromFileNamed("com.example.sleeper.plist", 1).has_value());

    // Starting a job that is already running fails with 5.
    EXPECT_FALSE(controller.start("com.example.sleeper", 1, &error));
    EXPECT_EQ(error.code, 5);

    // stop ends the process but keeps the job file. restart of the stopped job then fails with 3.
    ASSERT_TRUE(controller.stop("com.example.sleeper", 1, &error)) << qPrintable(error.localizedDescription());
    EXPECT_TRUE(waitUntilGone(pid));
    EXPECT_TRUE(QFileInfo::exists(jobFile("com.example.sleeper")));
    EXPECT_FALSE(controller.restart("com.example.sleeper", 1, &error));
    EXPECT_EQ(error.code, 3);

    // start after stop launches a new process with a different PID. A label with no file fails
    // with 13.
    ASSERT_TRUE(controller.start("com.example.sleeper", 1, &error)) << qPrintable(error.localizedDescription());
    const qint64 restarted = LDLaunchCtl::runningJobWithLabel("com.example.sleeper", 1)->PID();
    EXPECT_GT(restarted, 0);
    EXPECT_NE(restarted, pid);
    EXPECT_FALSE(controller.start("com.example.missing", 1, &error));
    EXPECT_EQ(error.code, 13);

    // reload with a fresh job object ends the old process and fills the new PID into that object.
    LDLaunchJob changed = sleepJob(QStringLiteral("com.example.sleeper"));
    ASSERT_TRUE(controller.reload(changed, 1, &error)) << qPrintable(error.localizedDescription());
    EXPECT_TRUE(waitUntilGone(restarted));
    const qint64 reloaded = changed.PID();
    EXPECT_GT(reloaded, 0);
    EXPECT_NE(reloaded, restarted);

    // remove ends the process and deletes the file, leaving no running jobs in domain 1.
    ASSERT_TRUE(controller.remove("com.example.sleeper", 1, &error)) << qPrintable(error.localizedDescription());
    EXPECT_TRUE(waitUntilGone(reloaded));
    EXPECT_FALSE(QFileInfo::exists(jobFile("com.example.sleeper")));
    EXPECT_TRUE(LDLaunchCtl::allRunningJobsInDomain(1).isEmpty());
}

TEST_F(LDLaunchCtlJobTest, LoginItemsAndScheduledJobsRunTheirProgram)
{
    const TestHome home;
    // A minimal app bundle: Info.plist gives the identifier and executable name, and a copy of
    // /bin/sleep serves as that executable.
    const QString app = home.path() + "/Tool.app";
    QDir().mkpath(app + "/Contents/MacOS");
    QFile info(app + "/Contents/Info.plist");
    ASSERT_TRUE(info.open(QIODevice::WriteOnly));
    info.write(PropertyList::toData(QVariantMap{{"CFBundleIdentifier", "com.example.tool"}, {"CFBundleExecutable", "Tool"}},
                                    PropertyList::Format::Xml));
    info.close();
    ASSERT_TRUE(QFile::copy("/bin/sleep", app + "/Contents/MacOS/Tool"));

    // Nobody at the console: the job file is written and nothing runs.
    const ConsoleUser nobody{QString()};
    CFError error;
    ASSERT_TRUE(LDLaunchCtl::launchAtLogin(app, true, false, true, &error)) << qPrintable(error.localizedDescription());
    // The login item's label is the bundle identifier plus ".launcher". Its Program key is the
    // bundle executable's path. KeepAlive restarts it only on successful exit.
    const QVariantMap loginItem = PropertyList::readFile(jobFile("com.example.tool.launcher")).toMap();
    EXPECT_EQ(loginItem, (QVariantMap{{"Label", "com.example.tool.launcher"},
                                      {"Program", app + "/Contents/MacOS/Tool"},
                                      {"RunAtLoad", true},
                                      {"KeepAlive", QVariantMap{{"SuccessfulExit", true}}}}));

    bool replied = false;
    // The reply runs before scheduleJob returns, with a null failure on success. The file uses
    // Program, not ProgramArguments, and StartInterval in seconds.
    LDLaunchCtl::scheduleJob("com.example.every-hour", "/bin/true", 3600, 1, [&](const CFError* failure) {
        replied = true;
        EXPECT_EQ(failure, nullptr);
    });
    EXPECT_TRUE(replied);
    const QVariantMap scheduled = PropertyList::readFile(jobFile("com.example.every-hour")).toMap();
    EXPECT_EQ(scheduled.value("StartInterval").toLongLong(), 3600);
    EXPECT_EQ(scheduled.value("Program"), QVariant("/bin/true"));
    EXPECT_FALSE(scheduled.contains("ProgramArguments"));

    qint64 code = 0;
    // Domain 0 makes the write fail with 15, handed to the callback. The -1 would show up only if
    // the callback got a null failure.
    LDLaunchCtl::scheduleJob("com.example.nowhere", "/bin/true", {"true"}, 60, 0,
                             [&](const CFError* failure) { code = failure ? failure->code : -1; });
    EXPECT_EQ(code, 15);
}

TEST_F(LDLaunchCtlJobTest, HelpersCannotBeBlessedHere)
{
    const TestHome home;
    TestAuthority authority;
    CFError error;
    EXPECT_FALSE(LDLaunchCtl::installHelper("com.example.helper", "Install", &error));
    EXPECT_EQ(error.code, 7);
    EXPECT_EQ(authority.rights, QStringList{"com.apple.ServiceManagement.blesshelper"});
    EXPECT_EQ(authority.prompts, QList<QByteArray>{"Install"});

    authority.answer = TestAuthority::Answer::Cancel;
    EXPECT_FALSE(LDLaunchCtl::installHelper("com.example.helper", "Install", &error));
    EXPECT_EQ(error.code, -60006);
    authority.answer = TestAuthority::Answer::Refuse;
    EXPECT_FALSE(LDLaunchCtl::installHelper("com.example.helper", "Install", &error));
    EXPECT_EQ(error.code, 17);

    EXPECT_FALSE(LDLaunchCtl::uninstallHelper("com.example.helper", &error));
    EXPECT_EQ(error.code, 9);
    EXPECT_TRUE(LDLaunchCtl::removeFilesForHelperWithLabel("com.example.helper"));
}

TEST(LDVersionTest, DottedVersionsCompareByNumber)
{
    using namespace LDVersion;
    EXPECT_EQ(ld_compareToVersion("1.2", "1.2.0"), NSOrderedSame);
    EXPECT_EQ(ld_compareToVersion("1.10", "1.9"), NSOrderedDescending);
    EXPECT_EQ(ld_compareToVersion("2", "10"), NSOrderedAscending);
    EXPECT_EQ(ld_compareToVersion("1.2b3", "1.2b10"), NSOrderedAscending);
    EXPECT_TRUE(ld_version_isLessThanOrEqualTo("1.0", "1.0.0"));
    EXPECT_TRUE(ld_version_isLessThanOrEqualTo("1.0", "1.0.1"));
    EXPECT_FALSE(ld_version_isLessThanOrEqualTo("1.0.2", "1.0.1"));
    EXPECT_TRUE(ld_version_isGreaterThan("3", "2.99"));
    EXPECT_TRUE(ld_version_isEqualTo("01.2", "1.2"));
}

}  // namespace
