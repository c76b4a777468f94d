/*
 * Google Test cases for NSUserDefaults, whose suite is a property list file guarded by a sibling
 * ".lock" file. They cover writers in separate processes, cached reads, type coercion, and what
 * happens when the file is damaged, unreadable, not a regular file, nested too deeply, or locked
 * by someone else. Helpers shrink the descriptor limit, hold the lock with flock as a foreign
 * program would, replace files by rename, and list set-aside copies. The binary also serves as its
 * own writer process: a global environment runs first and, when asked, writes keys and exits. Most
 * tests capture stderr and count its newlines, checking that each problem is reported the expected
 * number of times.
 */
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <future>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "CraftedPlist.h"
#include "NSUserDefaults.h"
#include "PropertyList.h"
#include "QtApplication.h"
#include "TestHome.h"

namespace {

// setAside and the damaged-file test repeat this name literally in their glob patterns, so a
// change here must be made there too.
const QString kSuite = "group.com.orvane.kelvara";

// While one lives, only `spare` more files can be opened (as when a program runs out of descriptors).
class DescriptorLimit {
public:
    // dup(0) returns the lowest free descriptor number and needs descriptor 0 to be open. Setting
    // the soft limit to that number plus spare leaves exactly spare openable numbers. For example,
    // with 0–5 open and spare 1, the limit becomes 7, so only descriptor 6 can still be opened.
    explicit DescriptorLimit(int spare)
    {
        ::getrlimit(RLIMIT_NOFILE, &m_saved);
        const int lowestFree = ::dup(0);
        ::close(lowestFree);
        rlimit tight = m_saved;
        tight.rlim_cur = static_cast<rlim_t>(lowestFree + spare);
        // Only the soft limit changes and the hard limit stays as saved, so the destructor can
        // raise it back.
        EXPECT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);
    }
    ~DescriptorLimit() { ::setrlimit(RLIMIT_NOFILE, &m_saved); }

private:
    rlimit m_saved{};
};

// The suite's lock held as another program holds it (its own open file). A
// watchdog frees it after a while, so code that waits for it without limit
// fails the test instead of hanging it.
class HeldLock {
public:
    // O_CLOEXEC keeps child processes from inheriting this descriptor and with it the lock.
    explicit HeldLock(const QString& suitePath)
        : m_fd(::open(QFile::encodeName(suitePath + ".lock").constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600))
    {
        // LOCK_NB makes an already held lock fail the expectation rather than block the test.
        // flock locks belong to the open file, so the suite's own open of the same path in this
        // process still conflicts with this one.
        EXPECT_EQ(::flock(m_fd, LOCK_EX | LOCK_NB), 0);
        // The lambda owns the future of m_freed; m_freed is default-constructed before this body
        // runs, so get_future is valid here.
        m_watchdog = std::async(std::launch::async, [this, freed = m_freed.get_future()] {
            if (freed.wait_for(std::chrono::seconds(20)) == std::future_status::timeout)
                ::flock(m_fd, LOCK_UN);
        });
    }
    ~HeldLock() { release(); }
    // release is idempotent. The order matters: unlock first, then signal the watchdog, then wait
    // for it to return before closing, so the watchdog never calls flock on a closed or reused
    // descriptor.
    void release()
    {
        if (m_released)
            return;
        m_released = true;
        ::flock(m_fd, LOCK_UN);
        m_freed.set_value();
        m_watchdog.wait();
        ::close(m_fd);
    }

private:
    int m_fd;
    bool m_released = false;
    std::promise<void> m_freed;
    std::future<void> m_watchdog;
};

// A missing or unopenable file yields an empty array, so comparisons treat it as empty content.
QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Returns bare file names, not paths, of the damaged-* copies next to the suite file.
QStringList setAside(const NSUserDefaults& defaults)
{
    return QFileInfo(defaults.path()).dir().entryList({"group.com.orvane.kelvara.plist.damaged-*"}, QDir::Files);
}

// The bytes go to path + ".new", and rename then swaps that file in over path, so a reader sees
// either the old file or the new one, never a partial write. A failed ASSERT here returns only
// from this helper; the calling test keeps running.
void writeAtomically(const QString& path, const QByteArray& bytes)
{
    QFile out(path + ".new");
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(bytes);
    out.close();
    ASSERT_EQ(::rename(QFile::encodeName(out.fileName()).constData(), QFile::encodeName(path).constData()), 0);
}

// The concurrency test below starts this binary again as a writer of its own
// keys: with KELVARA_TEST_WRITER set it writes them and exits before any test.
class DefaultsWriterRole : public ::testing::Environment {
public:
    // gtest runs this before any test in every process. With the variable empty it does nothing,
    // so a normal test run is unaffected.
    void SetUp() override
    {
        const QString prefix = qEnvironmentVariable("KELVARA_TEST_WRITER");
        if (prefix.isEmpty())
            return;
        NSUserDefaults defaults(kSuite);
        int code = 0;
        // Writes prefix0..prefix39 with values 0..39 and stops at the first setter that fails,
        // which turns the exit code into 1.
        for (int i = 0; i < 40 && code == 0; ++i)
            code = defaults.setInteger(i, prefix + QString::number(i)) ? 0 : 1;
        // _Exit skips stdio flushing, so output the parent prints on failure must be flushed by
        // hand.
        std::fflush(stdout);
        // _Exit also skips the destructor of defaults, so each key has to be saved by its own
        // setter.
        std::_Exit(code);
    }
};

// Registering during static initialization makes the writer role exist before main runs the tests;
// gtest takes ownership of the object.
[[maybe_unused]] auto* const g_writerRole = ::testing::AddGlobalTestEnvironment(new DefaultsWriterRole);

// Three child processes and this one each write 40 distinct keys at the same time. Four times 40
// gives the 160 keys checked below, so one writer's save dropping another's keys would show up
// here.
TEST(DefaultsTest, SeveralProgramsWritingAtOnceLoseNothing)
{
    const TestHome home;
    QList<QProcess*> writers;
    for (const char* prefix : {"a", "b", "c"}) {
        auto* writer = new QProcess;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", home.path());
        env.insert("KELVARA_TEST_WRITER", prefix);
        writer->setProcessEnvironment(env);
        writers.append(writer);
    }
    // The test binary is this process's own executable.
    const QString self = QFile::symLinkTarget("/proc/self/exe");
    // All children are started before the main writes begin, so the four writers overlap.
    for (QProcess* writer : writers) {
        writer->start(self, {});
        ASSERT_TRUE(writer->waitForStarted(5000));
    }
    NSUserDefaults mine(kSuite);
    for (int i = 0; i < 40; ++i)
        mine.setInteger(i, "main" + QString::number(i));
    for (QProcess* writer : writers) {
        ASSERT_TRUE(writer->waitForFinished(30000));
        // On a nonzero exit, the child's flushed stdout is attached to the failure message.
        EXPECT_EQ(writer->exitCode(), 0) << writer->readAllStandardOutput().toStdString();
        delete writer;
    }
    const QVariantMap all = NSUserDefaults(kSuite).dictionaryRepresentation();
    EXPECT_EQ(all.size(), 160);
    for (const char* prefix : {"a", "b", "c", "main"}) {
        for (int i = 0; i < 40; ++i)
            EXPECT_EQ(all.value(prefix + QString::number(i)).toInt(), i) << prefix << i;
    }
}

TEST(DefaultsTest, ReadsFollowOtherWritersWithoutReparsingUnchangedFiles)
{
    const TestHome home;
    NSUserDefaults reader(kSuite);
    // Two separate instances on one suite stand in for two programs sharing the file.
    NSUserDefaults writer(kSuite);
    EXPECT_TRUE(reader.path().endsWith("/Library/Group Containers/group.com.orvane.kelvara/Library/Preferences/"
                                       "group.com.orvane.kelvara.plist"));
    EXPECT_FALSE(reader.objectForKey("KLUpdateFrequencyKey").isValid());
    writer.setInteger(2, "KLUpdateFrequencyKey");
    EXPECT_EQ(reader.integerForKey("KLUpdateFrequencyKey"), 2);
    // Twenty reads of an unchanged file must leave the parse counter where it was; a reparse on
    // every read would raise it.
    const int parses = NSUserDefaults::parseCountForTesting();
    for (int i = 0; i < 20; ++i)
        reader.integerForKey("KLUpdateFrequencyKey");
    EXPECT_EQ(NSUserDefaults::parseCountForTesting(), parses);
    writer.setInteger(1, "KLUpdateFrequencyKey");
    // After a change by the other instance, the reader sees the new value without being told.
    EXPECT_EQ(reader.integerForKey("KLUpdateFrequencyKey"), 1);

    // The file is a binary property list.
    QFile file(reader.path());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll().startsWith("bplist00"));
}

TEST(DefaultsTest, AbsenceIsKeptApartAndTypesCoerceAsDefaultsDo)
{
    const TestHome home;
    NSUserDefaults defaults(kSuite);
    // An unset key gives an invalid variant, while a stored false is valid. This is how absence is
    // told apart from a false value.
    EXPECT_FALSE(defaults.objectForKey("flag").isValid());
    defaults.setBool(false, "flag");
    EXPECT_TRUE(defaults.objectForKey("flag").isValid());
    EXPECT_FALSE(defaults.boolForKey("flag"));

    defaults.setObject(QString("YES"), "yes");
    defaults.setObject(QString("42abc"), "text");
    defaults.setDouble(3.9, "real");
    defaults.setBool(true, "bool");
    defaults.setObject(QVariantList{1, 2}, "list");
    EXPECT_TRUE(defaults.boolForKey("yes"));
    // Integer coercion reads the leading digits of "42abc" as 42; just below, 3.9 truncates to 3.
    EXPECT_EQ(defaults.integerForKey("text"), 42);
    EXPECT_TRUE(defaults.boolForKey("text"));
    EXPECT_EQ(defaults.integerForKey("real"), 3);
    EXPECT_EQ(defaults.integerForKey("bool"), 1);
    EXPECT_EQ(defaults.stringForKey("bool"), "1");
    EXPECT_EQ(defaults.stringForKey("real"), "3.9");
    // A list has no string form, so stringForKey gives a null string, and arrayForKey of a string
    // is empty.
    EXPECT_TRUE(defaults.stringForKey("list").isNull());
    EXPECT_TRUE(defaults.arrayForKey("text").isEmpty());
    EXPECT_EQ(defaults.arrayForKey("list").size(), 2);
    EXPECT_EQ(defaults.integerForKey("missing"), 0);

    defaults.removeObjectForKey("flag");
    // A fresh instance reads the file, which shows that the removal was saved and not only applied
    // in memory.
    EXPECT_FALSE(NSUserDefaults(kSuite).objectForKey("flag").isValid());
}

TEST(DefaultsTest, ADamagedSuiteIsKeptAsideAndDefaultsApply)
{
    const TestHome home;
    NSUserDefaults defaults(kSuite);
    QFile file(defaults.path());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The content starts with the binary magic but cannot be parsed.
    file.write("bplist00 but then nothing sensible");
    file.close();

    testing::internal::CaptureStderr();
    EXPECT_FALSE(defaults.objectForKey("KLTempUnitCelsius").isValid());
    EXPECT_FALSE(defaults.objectForKey("KLShowIconInMenu").isValid());
    const std::string said = testing::internal::GetCapturedStderr();
    // Two reads of the damaged file produce a single stderr line, so the damage is reported once.
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;

    const QStringList aside =
        QFileInfo(defaults.path()).dir().entryList({"group.com.orvane.kelvara.plist.damaged-*"}, QDir::Files);
    // Exactly one copy is set aside, and it holds the damaged bytes unchanged.
    ASSERT_EQ(aside.size(), 1);
    QFile kept(QFileInfo(defaults.path()).dir().filePath(aside.first()));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), "bplist00 but then nothing sensible");

    // Once the damaged file is moved away, saving works again.
    EXPECT_TRUE(defaults.setBool(true, "KLTempUnitCelsius"));
    EXPECT_TRUE(NSUserDefaults(kSuite).boolForKey("KLTempUnitCelsius"));

    // One that cannot be moved aside (its kept name would be too long) is not written over.
    NSUserDefaults longName(QString(230, 'k'));
    writeAtomically(longName.path(), "bplist00 damaged");
    testing::internal::CaptureStderr();
    // With no room for the set-aside name, the setter refuses rather than overwrite the damaged
    // file, and says so once.
    EXPECT_FALSE(longName.setBool(true, "KLTempUnitCelsius"));
    const std::string refused = testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::count(refused.begin(), refused.end(), '\n'), 1) << refused;
    EXPECT_EQ(contents(longName.path()), "bplist00 damaged");
}

TEST(DefaultsTest, ASuiteThatCannotBeReadIsKeptAndNeverOverwritten)
{
    const TestHome home;
    NSUserDefaults reader(kSuite);
    NSUserDefaults writer(kSuite);
    writer.setInteger(7, "KLAppLaunchCountKey");
    writer.setObject(QString("de"), "CURRENT_LANGUAGE_KEY");
    EXPECT_EQ(reader.integerForKey("KLAppLaunchCountKey"), 7);
    writer.setBool(false, "KLTempUnitCelsius");  // so the reader must open the file again
    const QByteArray before = contents(reader.path());

    testing::internal::CaptureStderr();
    {
        // With no descriptors to spare, none of the three rounds of reads can open anything; they
        // keep returning the values read earlier.
        const DescriptorLimit none(0);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(reader.integerForKey("KLAppLaunchCountKey"), 7);
            EXPECT_EQ(reader.stringForKey("CURRENT_LANGUAGE_KEY"), "de");
        }
    }
    {
        // One spare descriptor is enough for the lock but not for the suite file, so the save
        // fails.
        const DescriptorLimit lockOnly(1);
        EXPECT_FALSE(writer.setInteger(2, "KLUpdateFrequencyKey"));
    }
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 2) << said;  // once for the reads, once for the write

    // A file that cannot be opened is not treated as damaged: nothing is set aside and its bytes
    // are unchanged.
    EXPECT_TRUE(setAside(reader).isEmpty());
    EXPECT_EQ(contents(reader.path()), before);
    // Once descriptors are free again, the reader picks up the false written before the limits
    // were applied.
    EXPECT_FALSE(reader.boolForKey("KLTempUnitCelsius"));
    EXPECT_TRUE(writer.setInteger(2, "KLUpdateFrequencyKey"));
    // The four keys are the launch count, the language, the temperature unit and the update
    // frequency.
    EXPECT_EQ(NSUserDefaults(kSuite).dictionaryRepresentation().size(), 4);

    // A save worked since: a new failure is said again.
    testing::internal::CaptureStderr();
    {
        // After a successful save, the same failure as before must produce one new stderr line.
        const DescriptorLimit lockOnly(1);
        EXPECT_FALSE(writer.setInteger(3, "KLUpdateFrequencyKey"));
    }
    const std::string again = testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::count(again.begin(), again.end(), '\n'), 1) << again;
}

TEST(DefaultsTest, APipeInTheSuitesPlaceIsNotWaitedOn)
{
    const TestHome home;
    NSUserDefaults defaults(kSuite);
    // Opening a FIFO for reading blocks until a writer appears, so a plain open of this path would
    // hang the test.
    ASSERT_EQ(::mkfifo(QFile::encodeName(defaults.path()).constData(), 0600), 0);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(defaults.objectForKey("KLTempUnitCelsius").isValid());
    EXPECT_FALSE(defaults.setBool(true, "KLTempUnitCelsius"));
    const std::string said = testing::internal::GetCapturedStderr();
    // The read and the write each report the problem, once each.
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 2) << said;
    EXPECT_NE(said.find("not a regular file"), std::string::npos) << said;
    EXPECT_TRUE(QFileInfo(defaults.path()).exists());  // left in place
    EXPECT_TRUE(setAside(defaults).isEmpty());
}

TEST(DefaultsTest, ASuiteReplacedWhileTheReaderWaitsForTheLockIsNotSetAside)
{
    const TestHome home;
    NSUserDefaults reader(kSuite);
    writeAtomically(reader.path(), "bplist00 but then nothing sensible");
    // The hook runs just before a damaged file would be set aside. It swaps in a valid file
    // holding KLUpdateFrequencyKey = 2.
    NSUserDefaults::setBeforeSetAsideHookForTesting([&reader] {
        writeAtomically(reader.path(), PropertyList::toData(QVariantMap{{"KLUpdateFrequencyKey", 2}},
                                                            PropertyList::Format::Binary));
    });
    // The read returns the replacement's value, and the replacement is not moved aside.
    EXPECT_EQ(reader.integerForKey("KLUpdateFrequencyKey"), 2);
    NSUserDefaults::setBeforeSetAsideHookForTesting({});
    EXPECT_TRUE(setAside(reader).isEmpty());
    EXPECT_EQ(NSUserDefaults(kSuite).integerForKey("KLUpdateFrequencyKey"), 2);
}

TEST(DefaultsTest, ASuiteNestedTooDeeplyIsDamagedNotFatal)
{
    // Builds an XML plist with a single key whose value is depth nested arrays.
    const auto nested = [](int depth) {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict><key>KLDropdownItemsKey</key>" +
               QByteArray("<array>").repeated(depth) + QByteArray("</array>").repeated(depth) + "</dict></plist>";
    };
    // Depths 100 and 500 parse and 600 does not, so the nesting limit lies between 501 and 600.
    EXPECT_EQ(PropertyList::fromData(nested(100)).toMap().size(), 1);
    EXPECT_EQ(PropertyList::fromData(nested(500)).toMap().size(), 1);
    EXPECT_FALSE(PropertyList::fromData(nested(600)).isValid());

    const TestHome home;
    NSUserDefaults defaults(kSuite);
    // At 50000 levels the file counts as damaged and is set aside once, without crashing the read.
    writeAtomically(defaults.path(), nested(50000));
    testing::internal::CaptureStderr();
    EXPECT_FALSE(defaults.objectForKey("KLDropdownItemsKey").isValid());
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(setAside(defaults).size(), 1);

    // Deep enough to overflow any recursive reader, or tiny but huge once shared objects are expanded.
    const QByteArray hostile[] = {nested(200000), crafted::nestedArrays(200000), crafted::sharedChildren(30)};
    for (const QByteArray& bytes : hostile) {
        const QStringList before = setAside(defaults);
        writeAtomically(defaults.path(), bytes);
        testing::internal::CaptureStderr();
        EXPECT_FALSE(defaults.objectForKey("KLDropdownItemsKey").isValid());
        // After the hostile file is set aside, a save succeeds and the suite file holds only this
        // key.
        EXPECT_TRUE(defaults.setInteger(2, "KLUpdateFrequencyKey"));
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
        // A new one, and only the newest few are kept.
        const QStringList after = setAside(defaults);
        // The count of copies is capped at OwnFile::kSetAsideKept. Once the cap is reached, the
        // size stays the same, but the check below requires a name that was not there before.
        EXPECT_EQ(after.size(), std::min<qsizetype>(before.size() + 1, OwnFile::kSetAsideKept));
        EXPECT_TRUE(std::any_of(after.begin(), after.end(), [&](const QString& name) { return !before.contains(name); }));
        EXPECT_EQ(NSUserDefaults(kSuite).dictionaryRepresentation(), QVariantMap({{"KLUpdateFrequencyKey", 2}}));
    }
}

// Another program holds the lock (stopped or hung): a change waits a bounded
// time, then lives in memory and is written, merged per key, once the lock is
// free; later changes and reads do not wait at all.
TEST(DefaultsTest, AHeldLockDelaysNobodyAndChangesAreSavedOnceItIsFree)
{
    const TestHome home;
    testApplication();
    NSUserDefaults mine(kSuite);
    // Saved before the lock is taken, so this value is already in the file.
    ASSERT_TRUE(mine.setInteger(7, "KLAppLaunchCountKey"));
    HeldLock held(mine.path());

    testing::internal::CaptureStderr();
    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE(mine.setBool(true, "KLTempUnitCelsius"));
    // restart returns the time the first, waiting setter took and starts the clock again.
    const qint64 first = clock.restart();
    EXPECT_FALSE(mine.setInteger(2, "KLUpdateFrequencyKey"));
    EXPECT_FALSE(mine.removeObjectForKey("KLCurrentLanguageKey"));
    const qint64 later = clock.restart();
    // The first setter waits between 1 and 10 seconds; the two changes after it together take less
    // time than that.
    EXPECT_GE(first, 1000);  // it did try for a while
    EXPECT_LT(first, 10000);
    EXPECT_LT(later, first);
    EXPECT_TRUE(mine.boolForKey("KLTempUnitCelsius"));
    EXPECT_EQ(mine.integerForKey("KLUpdateFrequencyKey"), 2);
    // While the lock is held, the file still has only the launch count, though the reads above see
    // the new values.
    EXPECT_EQ(NSUserDefaults(kSuite).dictionaryRepresentation(), QVariantMap({{"KLAppLaunchCountKey", 7}}));

    // The holder leaves a damaged file: the read goes on from memory without waiting.
    writeAtomically(mine.path(), "bplist00 damaged");
    NSUserDefaults::checkAgain();
    clock.restart();
    EXPECT_EQ(mine.integerForKey("KLAppLaunchCountKey"), 7);
    // Reading from memory must take less time than the first setter's wait, and the damaged file
    // is not set aside while another program holds the lock.
    EXPECT_LT(clock.elapsed(), first);
    EXPECT_TRUE(setAside(mine).isEmpty());

    // Then writes a key of its own and lets go.
    writeAtomically(mine.path(), PropertyList::toData(QVariantMap{{"KLAppLaunchCountKey", 7}, {"KLShowTempInMenu", true}},
                                                      PropertyList::Format::Binary));
    held.release();
    // The merge keeps the holder's KLShowTempInMenu and adds the two kept changes. The removed key
    // was never present, so it does not appear.
    const QVariantMap expected{{"KLAppLaunchCountKey", 7}, {"KLShowTempInMenu", true}, {"KLTempUnitCelsius", true},
                               {"KLUpdateFrequencyKey", 2}};
    // The save happens some time after release, not during it, so the result is polled until it
    // matches.
    EXPECT_TRUE(waitUntil([&] { return NSUserDefaults(kSuite).dictionaryRepresentation() == expected; }, 10000));
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 2) << said;  // the kept change, the read from memory
    EXPECT_NE(said.find("KLTempUnitCelsius is kept"), std::string::npos) << said;

    // At the program's end the suite waits longer than a setter for what it
    // keeps, and when the lock stays held says once which keys were lost.
    HeldLock again(mine.path());
    testing::internal::CaptureStderr();
    {
        // The scope's end destroys quitting. The clock is restarted just before, so quit measures
        // only the destructor's wait.
        NSUserDefaults quitting(kSuite);
        EXPECT_FALSE(quitting.setInteger(3, "KLAppLaunchCountKey"));
        EXPECT_FALSE(quitting.setBool(false, "KLShowTempInMenu"));
        clock.restart();
    }
    const qint64 quit = clock.elapsed();
    const std::string lost = testing::internal::GetCapturedStderr();
    EXPECT_GT(quit, first);
    // One line for the kept change and one naming both lost keys; the first setter's line is the
    // "kept" one.
    EXPECT_EQ(std::count(lost.begin(), lost.end(), '\n'), 2) << lost;  // kept, then lost
    EXPECT_NE(lost.find("KLAppLaunchCountKey, KLShowTempInMenu was not saved"), std::string::npos) << lost;

    // A change kept without a wait (as Kelvara Helper keeps them) just before
    // the quit: the quit says it was not saved, and promises no later save.
    NSUserDefaults::setLockWait(0);
    testing::internal::CaptureStderr();
    {
        NSUserDefaults quitting(kSuite);
        EXPECT_FALSE(quitting.setInteger(4, "KLAppLaunchCountKey"));
    }
    NSUserDefaults::setLockWait(1500);
    const std::string unsaved = testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::count(unsaved.begin(), unsaved.end(), '\n'), 1) << unsaved;
    EXPECT_NE(unsaved.find("KLAppLaunchCountKey was not saved"), std::string::npos) << unsaved;
}

// The lock is ours: a link planted at its name is set aside, never followed
// to make a file where it points.
TEST(DefaultsTest, ALinkInTheLocksPlaceIsNotFollowed)
{
    const TestHome home;
    NSUserDefaults defaults(kSuite);
    const QString elsewhere = home.path() + "/somewhere";
    // The link points at a path that does not exist, inside the test home.
    ASSERT_TRUE(QFile::link(elsewhere, defaults.path() + ".lock"));
    testing::internal::CaptureStderr();
    // The save succeeds and reports the planted link once.
    EXPECT_TRUE(defaults.setInteger(7, "KLAppLaunchCountKey"));
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    // The link's target was never created, and a real lock file has replaced the link.
    EXPECT_FALSE(QFileInfo::exists(elsewhere));
    EXPECT_FALSE(QFileInfo(defaults.path() + ".lock").isSymLink());
    EXPECT_EQ(NSUserDefaults(kSuite).integerForKey("KLAppLaunchCountKey"), 7);
}

}  // namespace
