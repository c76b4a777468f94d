// The shared instances are made on first use, in whatever order a program
// happens to need them, and live until the process ends: at exit none of them
// may find another already gone.
#include <QCoreApplication>
#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <vector>

#include "BoundedRole.h"
#include "JSKDevice.h"
#include "KLAnalyticsHelper.h"
#include "KLCoreDataHelper.h"
#include "KLDataManager.h"
#include "KLFanController.h"
#include "KLFileLoggingManager.h"
#include "KLKelvara.h"
#include "KLNotificationsManager.h"
#include "KLPowerMonitor.h"
#include "NSAppleEventManager.h"
#include "NSApplication.h"
#include "NSBundle.h"
#include "NSDate+KLExtension.h"
#include "NSDistributedNotificationCenter.h"
#include "NSFileManager.h"
#include "NSUserNotificationCenter.h"
#include "NSWorkspace.h"
#include "PrivateBus.h"
#include "RZSMC.h"
#include "SUUpdater.h"
#include "SessionBus.h"
#include "TestHome.h"

namespace {

// Those that use others come first: each is made before what it reaches only later.
std::vector<std::function<void()>> sharedInstances()
{
    return {
        [] { KLDataManager::sharedInstance(); },
        [] { KLFanController::sharedInstance(); },
        [] { KLKelvara::sharedInstance(); },
        [] { KLFileLoggingManager::sharedInstance(); },
        [] { KLNotificationsManager::sharedInstance(); },
        [] { KLPowerMonitor::sharedInstance(); },
        [] { KLAnalyticsHelper::sharedInstance(); },
        [] { KLCoreDataHelper::sharedInstance().masterContext(); },
        [] { RZSMC::smc(); },
        [] { JSKDevice::device(); },
        [] { KLExtension::dateFormatter(); },
        [] { NSUserNotificationCenter::defaultUserNotificationCenter(); },
        [] { NSWorkspace::sharedWorkspace(); },
        [] { NSApplication::sharedApplication(); },
        [] { NSAppleEventManager::sharedAppleEventManager(); },
        [] { SUUpdater::sharedUpdater(); },
        [] { NSDistributedNotificationCenter::defaultCenter(); },
        [] { NSNotificationCenter::defaultCenter(); },
        [] { NSFileManager::defaultManager(); },
        [] { NSBundle::mainBundle(); },
        [] { SessionBus::connection(); },
    };
}

// With KELVARA_TEST_EXIT_ORDER set ("users first" or "used first"), this binary
// makes every shared instance in that order as Kelvara Helper, lets its
// application object go as a program's main does, and exits.
class ExitRole : public ::testing::Environment {
public:
    void SetUp() override
    {
        const QString order = qEnvironmentVariable("KELVARA_TEST_EXIT_ORDER");
        if (order.isEmpty())
            return;
        NSBundle::setMainBundlePathForTesting(KELVARA_APP_DIR "/Contents/Components/Kelvara Helper.app");
        {
            int argc = 1;
            char name[] = "kelvara-exit";
            char* argv[] = {name, nullptr};
            QCoreApplication application(argc, argv);
            auto makers = sharedInstances();
            if (order == QLatin1String("used first"))
                std::reverse(makers.begin(), makers.end());
            for (const auto& make : makers)
                make();
            QCoreApplication::processEvents();
        }
        std::exit(0);
    }
};

[[maybe_unused]] auto* const g_exitRole = ::testing::AddGlobalTestEnvironment(new ExitRole);

TEST(SharedInstancesTest, InEitherOrderOfMakingNoneIsUsedAfterItIsGoneAtExit)
{
    PrivateBus bus;
    TestHome home;
    // Freed memory is overwritten at once (no per-thread cache keeps it), so a
    // late use shows without the sanitizer too.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("MALLOC_PERTURB_"), QStringLiteral("165"));
    env.insert(QStringLiteral("GLIBC_TUNABLES"), QStringLiteral("glibc.malloc.tcache_count=0"));
    for (const char* order : {"users first", "used first"}) {
        const RoleRun run = runRole(QStringLiteral("KELVARA_TEST_EXIT_ORDER"), QString::fromLatin1(order), 10000, 2048, env);
        EXPECT_TRUE(run.finished) << order << ": still exiting at the time limit";
        EXPECT_EQ(run.exitCode, 0) << order << ": " << run.said;
        EXPECT_EQ(run.said, "") << order;
    }
}

}  // namespace
