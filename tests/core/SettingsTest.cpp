/*
 * Checks the settings manager against a new store in each test. Each test builds a small sensor
 * catalogue through addSensor, writes raw values into the suite, then checks what the getters
 * return, what they write back and which distributed notices they post. Openings counts save
 * attempts by watching the suite's lock file through inotify, without going through the manager.
 * The tests drain the main queue before reading heard, because the observers record notices there.
 * The last test covers the rule archive format on its own, outside the fixture.
 */
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <algorithm>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include "KLCategory.h"
#include "KLCoreDataHelper.h"
#include "KLDataManager.h"
#include "KLFanCondition.h"
#include "KLFanSet.h"
#include "KLNotification.h"
#include "KLSensor.h"
#include "NSBundle.h"
#include "NSDistributedNotificationCenter.h"
#include "PrivateBus.h"
#include "QtApplication.h"
#include "TestHome.h"

namespace {

// Counts the openings of one file, as the kernel reports them: every save
// opens the settings lock, so its openings count the saves tried.
class Openings {
public:
    explicit Openings(const QString& path)
        : m_fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
        , m_name(QFileInfo(path).fileName().toStdString())
    {
        // The watch is on the folder, not the file, so openings are seen even if the file is
        // created after the watch; take() keeps only events whose name matches m_name.
        EXPECT_GE(::inotify_add_watch(m_fd, QFile::encodeName(QFileInfo(path).path()).constData(), IN_OPEN), 0);
    }
    ~Openings() { ::close(m_fd); }
    // Those since the last call.
    int take()
    {
        int count = 0;
        alignas(inotify_event) char buffer[4096];
        // The descriptor is non-blocking, so read returns -1 once the queue is empty and the loop
        // ends; it never waits for new events.
        for (ssize_t got; (got = ::read(m_fd, buffer, sizeof buffer)) > 0;) {
            for (char* at = buffer; at < buffer + got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(at);
                // inotify pads event names with NULs, so comparing the std::string with the C
                // string stops at the first NUL; events with no name (len 0) are about the folder
                // itself and are skipped.
                count += event->len > 0 && m_name == event->name;
                // Each record is a fixed header followed by len name bytes, so the next event
                // starts exactly that far on.
                at += sizeof(inotify_event) + event->len;
            }
        }
        return count;
    }

private:
    int m_fd;
    std::string m_name;
};

// Each test is its own process: the shared manager and store are new for each.
class SettingsTest : public ::testing::Test {
protected:
    PrivateBus bus;
    void SetUp() override
    {
        testApplication();
        // The helper's bundle: its settings store builds no catalogue, so each test makes its own.
        NSBundle::setMainBundlePathForTesting(KELVARA_APP_DIR "/Contents/Components/Kelvara Helper.app");
        // Only these four notices are recorded, so a test that expects heard to be empty is silent
        // on any other notice the manager posts.
        for (const char* notice : {KLDataManagerOverheatListDidChangeNotification, KLDataManagerLanguageDidChangeNotification,
                                   KLDataManagerSettingsDidChangeNotification, KLDataManagerMenuSensorsDidChangeNotification}) {
            NSDistributedNotificationCenter::defaultCenter().addObserver(
                this, notice, [this](const NSNotification& n) { heard << n.name; });
        }
    }
    void TearDown() override
    {
        NSDistributedNotificationCenter::defaultCenter().removeObserver(this);
        NSBundle::setMainBundlePathForTesting({});
    }
    KLDataManager& settings() { return KLDataManager::sharedInstance(); }
    NSUserDefaults& suite() { return settings().userDefaults(); }
    KLSensor* addSensor(const QString& categoryName, int type, const QString& key, const QString& name = {})
    {
        // categoryWithName returns the existing category when the name is already taken, so
        // repeated calls with "Temperature" add to one group and also reset its type.
        KLCategory* category = KLCategory::categoryWithName(categoryName);
        category->setType(type);
        KLSensor* sensor = KLSensor::sensorWithKey(key);
        // An empty name falls back to the key, so every sensor made here has a display name.
        sensor->setName(name.isEmpty() ? key : name);
        QList<KLSensor*> sensors = category->sensors();
        sensors.append(sensor);
        category->setSensors(sensors);
        return sensor;
    }
    QStringList heard;
    TestHome home;
};

TEST_F(SettingsTest, AFreshSuiteReadsItsDefaultsAndStoresOnlySome)
{
    EXPECT_TRUE(settings().tempUnitCelsius());
    EXPECT_TRUE(settings().showTempInMenu());
    EXPECT_TRUE(settings().showIconInMenu());
    EXPECT_TRUE(settings().openAtLogin());
    EXPECT_TRUE(settings().autoCheckUpdate());
    // Reading a default stores it for these five keys, unlike menuSensors below, which is computed
    // but never written.
    for (const char* key : {KLTempUnitCelsiusKey, KLShowTempInMenuKey, KLShowIconInMenuKey, KLOpenAtLoginKey, KLAutoCheckUpdateKey})
        EXPECT_TRUE(suite().objectForKey(key).isValid()) << key;

    EXPECT_FALSE(settings().menuSensors().has_value());  // no main sensor yet
    addSensor("Temperature", 0, "TC0P", "CPU Proximity");
    EXPECT_EQ(settings().menuSensors(), std::optional<QStringList>(QStringList{"TC0P"}));
    EXPECT_FALSE(suite().objectForKey(KLMenuSensorsKey).isValid());

    EXPECT_FALSE(settings().manualLinkEnabled());
    EXPECT_EQ(settings().fanControlMode(), 0u);
    suite().setInteger(7, KLFanControllerModeKey);  // what the fan controller drives as auto boost
    // A stored 7 reads back as 2, while a stored 1 passes through unchanged.
    EXPECT_EQ(settings().fanControlMode(), 2u);
    suite().setInteger(1, KLFanControllerModeKey);
    EXPECT_EQ(settings().fanControlMode(), 1u);
    EXPECT_TRUE(settings().fanSetName().isNull());
    EXPECT_EQ(settings().fileLoggingPath(), home.path() + "/Documents/Kelvara Log.csv");
    EXPECT_EQ(settings().updateInterval(), 2.0);
    // Frequency 1 gives 5 s and 2 gives 10 s; 5 has no entry and falls back to the same 2 s as an
    // unset suite.
    settings().setUpdateFrequency(1);
    EXPECT_EQ(settings().updateInterval(), 5.0);
    settings().setUpdateFrequency(2);
    EXPECT_EQ(settings().updateInterval(), 10.0);
    settings().setUpdateFrequency(5);
    EXPECT_EQ(settings().updateInterval(), 2.0);

    settings().setTempUnitCelsius(false);
    EXPECT_FALSE(settings().tempUnitCelsius());
    // 70 °C in Fahrenheit is 70 × 9/5 + 32 = 158.
    EXPECT_DOUBLE_EQ(KLSensor::convertedTemp(70), 158);
    drainMainQueue();
    // Exactly one settings-changed notice: the default reads above posted none.
    EXPECT_EQ(heard, QStringList({KLDataManagerSettingsDidChangeNotification}));
}

// A default read is no change: a suite that cannot be written (a pipe in the
// file's place) is not written again on every read, and what failed is said once.
TEST_F(SettingsTest, DefaultsAreNotRewrittenOnEveryReadOfASuiteThatCannotBeSaved)
{
    // A FIFO in the suite's place makes every save fail; creating it before the first settings()
    // call means the manager sees it from the start.
    ASSERT_EQ(::mkfifo(QFile::encodeName(suite().path()).constData(), 0600), 0);
    Openings lockOpenings(suite().path() + ".lock");
    testing::internal::CaptureStderr();
    for (int i = 0; i < 50; ++i) {
        // The first round may try to store each default once; later ones try nothing.
        if (i == 1)
            EXPECT_GT(lockOpenings.take(), 0);
        EXPECT_TRUE(settings().tempUnitCelsius());
        EXPECT_TRUE(settings().showTempInMenu());
        EXPECT_TRUE(settings().showIconInMenu());
        EXPECT_TRUE(settings().openAtLogin());
        EXPECT_TRUE(settings().autoCheckUpdate());
        EXPECT_FALSE(settings().currentLanguage().isEmpty());
    }
    const std::string said = testing::internal::GetCapturedStderr();
    // The unreadable file once, and the failed save once.
    EXPECT_LE(std::count(said.begin(), said.end(), '\n'), 2) << said;
    // Openings from rounds 1 to 49: none, because a default that could not be saved is not tried
    // again.
    EXPECT_EQ(lockOpenings.take(), 0);
}

TEST_F(SettingsTest, LoggedSensorsDefaultToTheWholeCatalogue)
{
    // With an empty catalogue the default is an empty list, and nothing is stored for it.
    EXPECT_TRUE(settings().fileLoggingSensorKeys().isEmpty());
    EXPECT_FALSE(suite().objectForKey(KLFileLoggingSensorsKey).isValid());

    addSensor("Fan", 1, "0");
    addSensor("Temperature", 0, "TC0P");
    addSensor("Temperature", 0, "TG0P");
    // Temperature (type 0) comes before Fan (type 1), even though Fan was added first.
    const QStringList expected{"TC0P", "TG0P", "0"};
    EXPECT_EQ(settings().fileLoggingSensorKeys(), expected);
    // Once the catalogue exists, the first read stores the whole list; the second read returns the
    // same list.
    EXPECT_EQ(suite().objectForKey(KLFileLoggingSensorsKey).toStringList(), expected);
    EXPECT_EQ(settings().fileLoggingSensorKeys(), expected);
}

TEST_F(SettingsTest, DropdownLayoutIsCompletedWithMissingCategories)
{
    int type = 0;
    // Types 0 to 4 in the order named, so the appended categories follow this order.
    for (const char* name : {"Temperature", "Fan", "Voltage", "Current", "Power"})
        KLCategory::categoryWithName(name)->setType(type++);
    suite().setObject(QVariantList{QVariantMap{{"fan_control", false}}, QVariantMap{{"main_sensor", true}},
                                   QVariantMap{{"Temperature", true}}},
                      KLDropdownItemsKey);
    const QVariantList items = settings().dropdownItems();
    QStringList names;
    for (const QVariant& item : items)
        names << item.toMap().firstKey();
    // Stored entries keep their place; the categories missing from them are appended after, each
    // with true, as the last one shows.
    EXPECT_EQ(names, QStringList({"fan_control", "main_sensor", "Temperature", "Fan", "Voltage", "Current", "Power"}));
    EXPECT_FALSE(items.first().toMap().first().toBool());
    EXPECT_TRUE(items.last().toMap().first().toBool());
    EXPECT_EQ(suite().objectForKey(KLDropdownItemsKey).toList().size(), 3);  // reading stores nothing
}

// However long the stored lists, only entries of the catalogue are read, each
// once: the work follows the catalogue, not the file, which is left as it is.
TEST_F(SettingsTest, LongListsReadOnlyTheCatalogueEntriesEachOnce)
{
    addSensor("Temperature", 0, "TC0P");
    addSensor("Temperature", 0, "TA0P");
    addSensor("Fan", 1, "0");
    QVariantList keys;
    for (int i = 0; i < 20000; ++i)
        keys << (i % 4 == 0 ? QVariant("TA0P") : i % 4 == 1 ? QVariant(QStringLiteral("X%1").arg(i)) : i % 4 == 2 ? QVariant(i) : QVariant("0"));
    keys << "TC0P";
    suite().setObject(keys, KLMenuSensorsKey);
    suite().setObject(keys, KLFileLoggingSensorsKey);
    // The menu keeps keys without a sensor (they show "--"), but only a few, and
    // they never take the place of a sensor stored after them.
    EXPECT_EQ(settings().menuSensors(), std::optional<QStringList>(QStringList(
                                            {"TA0P", "X1", "0", "X5", "X9", "X13", "X17", "X21", "X25", "X29", "TC0P"})));
    // Only catalogue keys survive, each once, in the order they first appear: TA0P from index 0,
    // "0" from index 3 and TC0P at the very end.
    EXPECT_EQ(settings().fileLoggingSensorKeys(), QStringList({"TA0P", "0", "TC0P"}));
    // The menu read did not shorten the stored list.
    EXPECT_EQ(suite().objectForKey(KLMenuSensorsKey).toList().size(), 20001);
    addSensor("Temperature", 0, "X1");  // the same list read against a grown catalogue
    // The stored list is the same; X1 now counts because it names a sensor, and it takes its first
    // stored position, index 1.
    EXPECT_EQ(settings().fileLoggingSensorKeys(), QStringList({"TA0P", "X1", "0", "TC0P"}));

    QVariantList layout{QVariantMap{{"fan_control", true}}, QVariantMap{{"main_sensor", false}}};
    for (int i = 0; i < 50000; ++i)
        layout << (i % 2 ? QVariantMap{{"Fan", false}} : QVariantMap{{QStringLiteral("Gone %1").arg(i), true}});
    layout << QVariantMap{{"Temperature", false}};
    suite().setObject(layout, KLDropdownItemsKey);
    const QVariantList items = settings().dropdownItems();
    // No category is appended, because Fan and Temperature, the whole catalogue, are both already
    // listed.
    EXPECT_EQ(items, (QVariantList{QVariantMap{{"fan_control", true}}, QVariantMap{{"main_sensor", false}},
                                   QVariantMap{{"Fan", false}}, QVariantMap{{"Temperature", false}}}));
    EXPECT_EQ(suite().objectForKey(KLDropdownItemsKey).toList().size(), 50003);
    KLCategory::categoryWithName("Gone 0")->setType(9);
    // Once "Gone 0" is a category, its stored entry is read again at its stored place, after
    // main_sensor.
    EXPECT_EQ(settings().dropdownItems().value(2), QVariant(QVariantMap{{"Gone 0", true}}));
}

// However small the catalogue, keys that name no sensor count on their own.
TEST_F(SettingsTest, UnknownKeysNeverPushOutRealSensors)
{
    addSensor("Temperature", 0, "TC0P");
    addSensor("Temperature", 0, "TA0P");
    QVariantList keys;
    QStringList unknown;
    for (int i = 0; i < 12; ++i)
        keys << QStringLiteral("X%1").arg(i);
    // X0 appears a second time after the real sensors; as a duplicate it does not take one of the
    // eight places for unknown keys.
    keys << "TA0P" << "X0" << "TC0P";
    for (int i = 0; i < 8; ++i)
        unknown << QStringLiteral("X%1").arg(i);
    suite().setObject(keys, KLMenuSensorsKey);
    suite().setObject(keys, KLFileLoggingSensorsKey);
    // Only the first eight unknown keys (X0 to X7) are kept; X8 to X11 are dropped, while TA0P and
    // TC0P, stored after them, still appear.
    EXPECT_EQ(settings().menuSensors(), std::optional<QStringList>(unknown + QStringList{"TA0P", "TC0P"}));
    EXPECT_EQ(settings().fileLoggingSensorKeys(), QStringList({"TA0P", "TC0P"}));
    // The list to keep holds the same eight unknown keys as the menu, while fileLoggingSensorKeys
    // above holds only catalogue sensors.
    EXPECT_EQ(settings().fileLoggingSensorKeysToKeep(), unknown + QStringList({"TA0P", "TC0P"}));
}

TEST_F(SettingsTest, LanguageComesFromThePreferredLocalizationOnce)
{
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(settings().currentLanguage(), "de");
    // The language taken from the locale is stored on the first read, so later changes to the
    // locale no longer affect it.
    EXPECT_EQ(suite().stringForKey(KLCurrentLanguageKey), "de");
    settings().setCurrentLanguage("de");
    drainMainQueue();
    // Setting the language already in force posts no notice.
    EXPECT_TRUE(heard.isEmpty());
    settings().setCurrentLanguage("vi");
    drainMainQueue();
    EXPECT_EQ(heard, QStringList({KLDataManagerLanguageDidChangeNotification}));
    EXPECT_EQ(settings().currentLanguage(), "vi");
}

TEST_F(SettingsTest, AnUnsupportedSystemLanguageGivesEnglish)
{
    QLocale::setDefault(QLocale(QLocale::Japanese, QLocale::Japan));
    // Japanese has no localization, so "en" is used and stored.
    EXPECT_EQ(settings().currentLanguage(), "en");
    EXPECT_EQ(suite().stringForKey(KLCurrentLanguageKey), "en");
}

TEST_F(SettingsTest, GraphAxesCoverTheirRange)
{
    const QDateTime now = QDateTime::fromSecsSinceEpoch(1800000000);
    const RZAxisValues day = KLDataManager::xAxisWithCurrentDate(now, 1);
    // Range 1 covers 86400 s ending at now in six steps of 14400 s, so seven points.
    ASSERT_EQ(day.size(), 7);
    EXPECT_DOUBLE_EQ(day.first().value, 1800000000 - 86400);
    EXPECT_DOUBLE_EQ(day.last().value, 1800000000);
    for (int i = 1; i < day.size(); ++i)
        EXPECT_DOUBLE_EQ(day[i].value - day[i - 1].value, 14400);
    EXPECT_EQ(day.last().label, now.toLocalTime().toString("HH:mm"));

    const RZAxisValues week = KLDataManager::xAxisWithCurrentDate(now, 2);
    // Range 2 has eight points a day apart; range 0 gives seven points, like range 1.
    ASSERT_EQ(week.size(), 8);
    EXPECT_DOUBLE_EQ(week[1].value - week[0].value, 86400);
    EXPECT_EQ(week.last().label, now.toLocalTime().toString("M/dd"));
    EXPECT_EQ(KLDataManager::xAxisWithCurrentDate(now, 0).size(), 7);
}

TEST_F(SettingsTest, TheDefaultRuleIsMadeOnceOnTheFirstLaunches)
{
    settings().setAppLaunchCount(1);
    // Without the main sensor nothing is stored, so the default can still come later.
    EXPECT_EQ(settings().overheatNotifications(), std::optional<QList<KLNotification>>(QList<KLNotification>()));
    EXPECT_FALSE(suite().objectForKey(KLOverheatNotificationsKey).isValid());

    addSensor("Temperature", 0, "TC0P", "CPU Proximity");
    const auto rules = settings().overheatNotifications();
    ASSERT_TRUE(rules.has_value());
    ASSERT_EQ(rules->size(), 1);
    EXPECT_EQ(rules->first().sensorKey, "TC0P");
    EXPECT_EQ(rules->first().sensorName, "CPU Proximity");
    // The default rule uses the main sensor's key and name with a threshold of 70, and is active
    // and repeating.
    EXPECT_EQ(rules->first().threshold, 70.0);
    EXPECT_EQ(rules->first().active, true);
    EXPECT_EQ(rules->first().repeat, true);
    drainMainQueue();
    EXPECT_EQ(heard, QStringList({KLDataManagerOverheatListDidChangeNotification}));

    heard.clear();
    // The rule was stored by the read above, so this read finds it and posts no second notice.
    EXPECT_EQ(settings().overheatNotifications()->size(), 1);
    drainMainQueue();
    EXPECT_TRUE(heard.isEmpty());
}

TEST_F(SettingsTest, LaterLaunchesMakeNoDefaultRule)
{
    addSensor("Temperature", 0, "TC0P");
    settings().setAppLaunchCount(5);
    // On launch 5 there is no list at all, even with a main sensor present.
    EXPECT_FALSE(settings().overheatNotifications().has_value());
    EXPECT_FALSE(suite().objectForKey(KLOverheatNotificationsKey).isValid());
}

TEST_F(SettingsTest, RulesOfVanishedSensorsAreLeftOut)
{
    addSensor("Temperature", 0, "TC0P");
    KLNotification any;
    any.sensorKey = "any-sensor";
    any.threshold = 80;
    KLNotification gone;
    gone.sensorKey = "TZ9Z";
    KLNotification cpu;
    cpu.sensorKey = "TC0P";
    settings().setOverheatNotifications({any, gone, cpu});
    const auto rules = settings().overheatNotifications();
    ASSERT_TRUE(rules.has_value());
    ASSERT_EQ(rules->size(), 2);
    // "any-sensor" is kept although no sensor has that key; only TZ9Z, a real key missing from the
    // catalogue, is left out.
    EXPECT_EQ(rules->at(0).sensorKey, "any-sensor");
    EXPECT_EQ(rules->at(1).sensorKey, "TC0P");
    // Not written back: the stored list still has all three.
    EXPECT_EQ(KLNotification::unarchive(suite().dataForKey(KLOverheatNotificationsKey)).size(), 3);
    // The sensor comes back: its rule is read again from the same stored list.
    addSensor("Temperature", 0, "TZ9Z");
    EXPECT_EQ(settings().overheatNotifications()->size(), 3);
}

// Thresholds are numbers in the unit in force: a change of unit converts every
// stored one once, rules of sensors gone from the store included, so each
// keeps the temperature it meant.
TEST_F(SettingsTest, ThresholdsKeepTheirTemperatureWhenTheUnitChanges)
{
    KLSensor* cpu = addSensor("Temperature", 0, "TC0P");
    const auto rule = [](const QString& key, std::optional<double> threshold) {
        KLNotification made;
        made.sensorKey = key;
        made.threshold = threshold;
        made.active = true;
        return made;
    };
    // The TG0D rule has no threshold; it stays unset through every conversion.
    settings().setOverheatNotifications({rule("TC0P", 70), rule("any-sensor", 80), rule("TZ9Z", 71), rule("TG0D", std::nullopt)});
    NSManagedObjectContext* store = KLCoreDataHelper::sharedInstance().masterContext();
    KLFanSet* loud = KLFanSet::fanSetWithName("Loud", KLFanSpeeds{{"0", 6000}});
    // The two fan conditions are saved in the Core Data store, so the unit change must convert and
    // save them as well as the rules.
    KLFanCondition* hot = KLFanCondition::fanConditionWithFanSet(loud, cpu, 85, 0, store);
    KLFanCondition* warm = KLFanCondition::fanConditionWithFanSet(loud, cpu, 60.4, 0, store);
    KLCoreDataHelper::sharedInstance().saveMasterContext();
    drainMainQueue();
    const auto storedThresholds = [this] {
        QList<std::optional<double>> thresholds;
        for (const KLNotification& stored : KLNotification::unarchive(suite().dataForKey(KLOverheatNotificationsKey)))
            thresholds << stored.threshold;
        return thresholds;
    };
    const auto savedThresholds = [&] {
        store->refreshAllObjects();  // what the store holds, not what this context kept
        return QList<double>{hot->threshold(), warm->threshold()};
    };
    heard.clear();

    settings().setTempUnitCelsius(false);
    drainMainQueue();
    // 70 → 158 and 80 → 176 exactly; 71 → 159.8 is rounded to 160. TZ9Z is converted even though
    // no sensor has that key.
    EXPECT_EQ(storedThresholds(), (QList<std::optional<double>>{158, 176, 160, std::nullopt}));
    EXPECT_FALSE(store->hasChanges());
    // 85 → 185; 60.4 → 140.72 is rounded to 141. hasChanges is false, so the conversion was saved,
    // not left pending.
    EXPECT_EQ(savedThresholds(), (QList<double>{185, 141}));
    // One notice for the whole conversion, not one per rule.
    EXPECT_EQ(heard.count(KLDataManagerOverheatListDidChangeNotification), 1);
    const auto read = settings().overheatNotifications();
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->first().active, true);

    // The same unit again changes nothing; back to Celsius gives what was entered.
    settings().setTempUnitCelsius(false);
    drainMainQueue();
    EXPECT_EQ(storedThresholds(), (QList<std::optional<double>>{158, 176, 160, std::nullopt}));
    EXPECT_EQ(heard.count(KLDataManagerOverheatListDidChangeNotification), 1);
    settings().setTempUnitCelsius(true);
    drainMainQueue();
    // 160 → 71.1 rounds back to 71, which is what was entered.
    EXPECT_EQ(storedThresholds(), (QList<std::optional<double>>{70, 80, 71, std::nullopt}));
    // 141 → 60.56 rounds to 61: the condition entered as 60.4 comes back as a whole number,
    // because each conversion rounds.
    EXPECT_EQ(savedThresholds(), (QList<double>{85, 61}));
    EXPECT_EQ(KLNotification::unarchive(suite().dataForKey(KLOverheatNotificationsKey)).at(2).sensorKey, "TZ9Z");
}

TEST_F(SettingsTest, AnUndecodableRuleListIsReportedOncePerFailingStreak)
{
    addSensor("Temperature", 0, "TC0P");
    KLNotification cpu;
    cpu.sensorKey = "TC0P";
    const auto readThrice = [this] {
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(settings().overheatNotifications(), std::optional<QList<KLNotification>>(QList<KLNotification>()));
    };
    testing::internal::CaptureStderr();
    // Raw bytes that are not an archive make the read fail; each read returns an empty list rather
    // than no list.
    suite().setObject(QByteArray("bplist00 not an archive"), KLOverheatNotificationsKey);
    readThrice();
    // Still failing, with no successful read since the bytes above, so this is the same streak and
    // nothing new is printed.
    suite().setObject(QString("a text"), KLOverheatNotificationsKey);
    readThrice();
    // A successful write and read ends the streak.
    settings().setOverheatNotifications({cpu});
    EXPECT_EQ(settings().overheatNotifications()->size(), 1);
    suite().setObject(KLNotification::archive({cpu}).left(40), KLOverheatNotificationsKey);
    readThrice();
    const std::string said = testing::internal::GetCapturedStderr();
    // Two lines in all: one for the first streak and one for the truncated archive that starts a
    // second streak.
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 2) << said;
}

TEST_F(SettingsTest, ALogPathThatIsNotTextGivesTheDefaultPath)
{
    const QString fallback = home.path() + "/Documents/Kelvara Log.csv";
    suite().setInteger(42, KLFileLoggingPathKey);
    // Both an integer and a byte array are rejected as paths, even when the bytes spell a path,
    // and the default under Documents is returned.
    EXPECT_EQ(settings().fileLoggingPath(), fallback);
    suite().setObject(QByteArray("/tmp/log.csv"), KLFileLoggingPathKey);
    EXPECT_EQ(settings().fileLoggingPath(), fallback);
    settings().setFileLoggingPath("/var/log/kelvara.csv");
    EXPECT_EQ(settings().fileLoggingPath(), "/var/log/kelvara.csv");
}

TEST(OverheatRuleTest, ArchiveNamesTheClassAndDecodesLooseTypes)
{
    KLNotification rule;
    rule.sensorKey = "TC0P";
    rule.sensorName = "CPU Proximity";
    rule.threshold = 72.5;
    rule.active = true;  // repeat left null

    const QByteArray data = KLNotification::archive({rule});
    EXPECT_TRUE(data.contains("KLNotification"));
    const QList<KLNotification> back = KLNotification::unarchive(data);
    ASSERT_EQ(back.size(), 1);
    EXPECT_EQ(back.first().sensorName, "CPU Proximity");
    EXPECT_EQ(back.first().threshold, 72.5);
    EXPECT_EQ(back.first().active, true);
    EXPECT_FALSE(back.first().repeat.has_value());

    // Stored by another writer: threshold as an integer, flags as numbers, a text where a number belongs.
    KeyedObject loose{"KLNotification", {{"sensorKey", "TG0P"}, {"threshold", 90}, {"repeat", 1}, {"active", "yes"}}};
    // The root object is a list of keyed objects, the same shape archive() produces for a list of
    // rules.
    const QList<KLNotification> decoded = KLNotification::unarchive(
        NSKeyedArchiver::archivedDataWithRootObject(QVariantList{QVariant::fromValue(loose)}));
    ASSERT_EQ(decoded.size(), 1);
    EXPECT_EQ(decoded.first().threshold, 90.0);
    EXPECT_EQ(decoded.first().repeat, true);
    // A text where a flag belongs leaves the flag unset instead of guessing a value; an integer 1
    // does count as true for repeat.
    EXPECT_FALSE(decoded.first().active.has_value());
    EXPECT_TRUE(KLNotification::unarchive("garbage").isEmpty());

    KLNotification other = rule;
    other.threshold = 10;
    // Equality ignores the threshold: rules that differ only in threshold compare equal.
    EXPECT_TRUE(other == rule);
    KLNotification copy = rule.copy();
    EXPECT_TRUE(copy == rule);
    // Changing the copy leaves the original's threshold at 72.5, so copy() does not share state
    // with the rule it came from.
    copy.threshold = 99;
    EXPECT_EQ(rule.threshold, 72.5);
}

}  // namespace
