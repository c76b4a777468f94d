// The sensor detail screen and its fan control box, over a catalogue the core
// built in a home of the test's own, with the tool's installation answered by
// a stand-in administrator.
#include <QComboBox>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include "KLAnimation.h"
#include "KLCategory.h"
#include "KLCoreDataHelper.h"
#include "KLDataManager.h"
#include "KLDetailViewController.h"
#include "KLFanCondition.h"
#include "KLFanControlCellView.h"
#include "KLFanControlViewController.h"
#include "KLFanController.h"
#include "KLFanSet.h"
#include "KLGraphPoint.h"
#include "KLFanSetDetailCellView.h"
#include "KLMainStoryboard.h"
#include "KLMenuCollectionViewItem.h"
#include "KLSensor.h"
#include "KLSensorCellView.h"
#include "KLTempView.h"
#include "MSAppCenter.h"
#include "NSAlert.h"
#include "NSDistributedNotificationCenter.h"
#include "NSStoryboard.h"
#include "AnalyticsLog.h"
#include "AppTestSession.h"
#include "ClippedTexts.h"
#include "OverlappingControls.h"
#include "PrivateBus.h"
#include "QtApplication.h"
#include "StoreFixture.h"
#include "TSSwitch.h"
#include "HeldAdministrator.h"
#include "TestAdministrator.h"
#include "TestHome.h"
#include "KLSegmentedControl.h"
#include "KLShadowBox.h"

namespace {

// The fan-rules sheet as the screen sees it.
class FakeSheet : public NSViewController, public KLFanControlSheet {
public:
    unsigned preferredMode() const override { return mode; }
    void setPreferredMode(unsigned preferred) override { mode = preferred; }
    void setFanControlDelegate(KLFanControlViewDelegate* told) override { delegate = told; }
    // Stays 99 until the screen calls setPreferredMode, so an expectation on mode after a
    // presentation reflects the mode the screen chose for the sheet.
    unsigned mode = 99;
    // Kept so a test can play the sheet's save by calling fanControlViewControllerDidSaveData on
    // it directly, as the auto-boost case does.
    KLFanControlViewDelegate* delegate = nullptr;
};

class DetailScreenTest : public ::testing::Test {
protected:
    // Animations run immediately so sizes and constraints have their final values when a test
    // reads them right after a change.
    void SetUp() override
    {
        KLAnimation::setImmediateForTesting(true);
        KLDataManager& settings = KLDataManager::sharedInstance();
        // The queue is drained after the database is set up, so any work it queued has run before
        // the fan rules are reset and the settings below are written.
        settings.setupDatabase();
        drainMainQueue();
        startWithoutFanRules();
        // Celsius is fixed so that the 77.0 written to the store in the first test is expected to
        // read back as "77°".
        settings.setTempUnitCelsius(true);
        MSAppCenter::start(QStringLiteral("tests"), {QStringLiteral("analytics")});
        QFile::remove(MSAppCenter::eventLogPath());  // only this case's events
        // 860 is also the first width the column test checks, so cases start from a known layout.
        screen.resize(860, 700);
        // Takes the first category of each type in catalogue order; a later category of the same
        // type never replaces it.
        for (KLCategory* category : KLCategory::allObjects()) {
            if (category->type() == KLCategoryTypeTemperature && !temperature)
                temperature = category;
            if (category->type() == KLCategoryTypeFan && !fans)
                fans = category;
        }
        // An ASSERT in SetUp ends the case before its body runs, so no test works with a null
        // category.
        ASSERT_TRUE(temperature && fans);
    }
    void TearDown() override
    {
        // Restores the animation switch, so later code outside these cases runs with normal
        // animations.
        KLAnimation::setImmediateForTesting(false);
        // Drops the observer that countShouldUpdateNotices added, whose callback captures this, so
        // no notice can reach a destroyed fixture.
        NSDistributedNotificationCenter::defaultCenter().removeObserver(this);
    }

    void show(KLCategory* category)
    {
        // The category is set before showing, and the drain lets the updates it queues run before
        // the caller's checks.
        screen.setCategory(category);
        screen.show();
        drainMainQueue();
    }
    // Picks a pop-up item as a person would.
    void choose(int index)
    {
        // The control is looked up by object name on every call, so the current pop-up is used
        // even if it has been rebuilt.
        QComboBox* button = out<QComboBox>("fanControlModeButton");
        button->setCurrentIndex(index);
        // setCurrentIndex alone does not emit activated in Qt, which is only emitted for user
        // interaction, so the signal is emitted by hand to reach the screen's handler.
        emit button->activated(index);
    }
    // A fan set "Quiet", saved where the pop-up and other programs read it.
    void storeQuietSet(const KLFanSpeeds& speeds = KLFanSpeeds{{"0", 2400}})
    {
        // The default speeds give one fan key "0" at 2400, which the fan-box test expects back as
        // the row's forced value.
        KLFanSet::fanSetWithName("Quiet", speeds);
        // Saving the master context puts the set in the store, where the screen's next reload
        // finds it.
        KLCoreDataHelper::sharedInstance().saveMasterContext();
    }
    QStringList events(const QString& name)
    {
        // Each logged event's properties become compact JSON, for example {"value":"1 Hour"}, so a
        // case can compare whole payloads as strings in logged order.
        QStringList values;
        for (const QJsonObject& properties : loggedEvents(name))
            values << QString::fromUtf8(QJsonDocument(properties).toJson(QJsonDocument::Compact));
        return values;
    }
    template <class T>
    T* out(const char* name)
    {
        // A missing child is reported with its name as a non-fatal failure, and nullptr is still
        // returned to the caller.
        T* found = screen.findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    int shouldUpdateNotices()
    {
        // Counts only notices that arrived after countShouldUpdateNotices was called; delivery can
        // be later, so callers poll with waitUntil or drain first.
        return notices;
    }
    void countShouldUpdateNotices()
    {
        // The observer is tied to this fixture and removed in TearDown; calling this twice would
        // register a second callback.
        NSDistributedNotificationCenter::defaultCenter().addObserver(
            this, QString::fromLatin1(KLFanControllerShouldUpdateNotification), [this](const NSNotification&) { ++notices; });
    }
    // The pop-up item of a stored set.
    static int itemOf(const QString& name)
    {
        // Rebuilds the names in the order allObjects returns, which the test expects to match the
        // pop-up's order.
        QStringList names;
        for (KLFanSet* set : KLFanSet::allObjects())
            names << set->name();
        // Stored sets start at item 2; with sets [A, B], B is item 3, and a name that is not
        // stored gives -1 + 2 = 1.
        return int(names.indexOf(name)) + 2;
    }
    // With one stored set this is item 4, and the pop-up then has 5 items, since the fan-box test
    // expects a count of autoBoostItem() + 1.
    static int autoBoostItem() { return int(KLFanSet::allObjects().size()) + 3; }
    // What the box redraws on: the should-update notice of Kelvara Menu or the helper.
    void tellShouldUpdate()
    {
        // The box reacts asynchronously, so each caller waits for the result with waitUntil
        // instead of checking at once.
        NSDistributedNotificationCenter::defaultCenter().postNotificationName(
            QString::fromLatin1(KLFanControllerShouldUpdateNotification));
    }
    QVariantMap speedsOf(const QString& name)
    {
        // Returns the first set whose name matches, or an empty map when no set matches or the set
        // has no value dictionary, so an empty result cannot tell those cases apart.
        for (KLFanSet* set : KLFanSet::allObjects())
            if (set->name() == name)
                return set->valueDict().value_or(QVariantMap{});
        return {};
    }

    // Members are built in declaration order and destroyed in reverse, so the session is set up
    // before the screen and outlives it.
    AppTestSession& session = appTestSession();  // before the screen
    // Each time the identifier is instantiated a new FakeSheet is made and remembered in sheet, so
    // sheet always points at the latest one.
    StoryboardStandIn<KLFanControlViewController> sheets{QStringLiteral("fanControlViewController"), [this] {
                                                             sheet = new FakeSheet;
                                                             return sheet;
                                                         }};
    KLDetailViewController screen;
    // Its own initializer runs after sheets is built, which is harmless because the factory is
    // only called once a test presents the sheet.
    FakeSheet* sheet = nullptr;
    KLCategory* temperature = nullptr;
    KLCategory* fans = nullptr;
    // Incremented by the observer installed in countShouldUpdateNotices.
    int notices = 0;
};

TEST_F(DetailScreenTest, ThePaneRedrawsFromWhatTheHelperSavedAndFromSettingsMadeElsewhere)
{
    KLDataManager& settings = KLDataManager::sharedInstance();
    settings.setGraphTimeRange(KLGraphTimeRangeDay);
    show(temperature);
    // The table must have at least one row; the first row is what the rest of the test edits.
    ASSERT_FALSE(screen.sensors().isEmpty());
    EXPECT_EQ(out<NSTableView>("tableView")->numberOfRows(), screen.sensors().size());
    EXPECT_EQ(out<NSTableView>("tableView")->selectedRow(), 0);
    EXPECT_EQ(out<KLSegmentedControl>("graphSegmentedControl")->selectedSegment(), KLGraphTimeRangeDay);
    // No fan box here: its room goes to the table.
    EXPECT_TRUE(out<KLShadowBox>("fanControlBox")->isHidden());
    // A hidden fan box gets a top constraint of minus its height, which pulls the table down into
    // its place.
    EXPECT_EQ(screen.fanControlBoxTopConstraint(), -out<KLShadowBox>("fanControlBox")->height());

    // Another program writes a reading and the helper's poll notice follows.
    KLSensor* first = screen.sensors().first();
    auto* firstRow = qobject_cast<KLSensorCellView*>(out<NSTableView>("tableView")->viewAtColumn(0, 0, true));
    ASSERT_NE(firstRow, nullptr);
    // The icon's cache key is kept so the check after the poll tells whether the row kept the same
    // pixmap or made a new one.
    const qint64 icon = firstRow->icon().cacheKey();
    {
        // A second connection to the same database file writes the reading as another process
        // would, and goes out of scope before the notice is posted.
        StoreConnection other(KLCoreDataHelper::sharedInstance().applicationDocumentsDirectory() + "/Database.sqlite");
        QList<NSManagedObject*> stored = other.fetch("Sensor", NSPredicate::withFormat("key = %@", first->key()));
        ASSERT_EQ(stored.size(), 1);
        stored.first()->setValueForKey(77.0, QStringLiteral("value"));
        ASSERT_TRUE(other.context->save());
    }
    NSDistributedNotificationCenter::defaultCenter().postNotificationName(
        QString::fromLatin1(KLKelvaraTempDidChangeNotification));
    // The poll runs asynchronously; on failure the stream prints the text the field actually
    // showed.
    EXPECT_TRUE(waitUntil([&] { return out<KLTempView>("statusTempView")->cpuTempValueField()->text() == QStringLiteral("77°"); }))
        << out<KLTempView>("statusTempView")->cpuTempValueField()->text().toStdString();
    // The row shows it too, with the icon it had (not one made again on every poll).
    EXPECT_EQ(firstRow->valueField()->text(), QStringLiteral("77°"));
    EXPECT_EQ(firstRow->icon().cacheKey(), icon);

    // The range chosen in another window shows at the next poll.
    settings.setGraphTimeRange(KLGraphTimeRangeWeek);
    NSDistributedNotificationCenter::defaultCenter().postNotificationName(
        QString::fromLatin1(KLKelvaraTempDidChangeNotification));
    // The week range was written only to the settings; the control is expected to pick it up on
    // the poll notice.
    EXPECT_TRUE(waitUntil([&] { return out<KLSegmentedControl>("graphSegmentedControl")->selectedSegment() == KLGraphTimeRangeWeek; }));
    QTest::mouseClick(out<KLSegmentedControl>("graphSegmentedControl"), Qt::LeftButton, {}, out<KLSegmentedControl>("graphSegmentedControl")->rectForSegment(0).center());
    // Clicking segment 0 stores the hour range; a single logged event shows the week change made
    // through the poll did not log.
    EXPECT_EQ(settings.graphTimeRange(), unsigned(KLGraphTimeRangeHour));
    EXPECT_EQ(events("Sensor Change Graph Time Range"), QStringList{R"({"value":"1 Hour"})"});
}

TEST_F(DetailScreenTest, TheMenuBarSwitchAddsAndRemovesOnlyItsOwnKey)
{
    KLDataManager& settings = KLDataManager::sharedInstance();
    show(temperature);
    ASSERT_GE(screen.sensors().size(), 2);
    const QString key = screen.sensors().at(1)->key();
    // A key twice is read once; a key no sensor has keeps its chip, with "--".
    settings.setMenuSensors({"TB0T", "nothing-like-it", "TB0T"});
    drainMainQueue();
    screen.updateUI();
    EXPECT_EQ(screen.menuBarItems().size(), 2);
    out<NSTableView>("tableView")->selectRowIndexes({1}, false);
    // tableViewSelected is called directly after the selection, so the switch reflects row 1
    // without waiting for a signal.
    screen.tableViewSelected();
    EXPECT_FALSE(out<TSSwitch>("menuBarSwitch")->isChecked());

    // Toggling on appends row 1's key; the duplicate "TB0T" is gone from the saved list, so the
    // list is written back de-duplicated.
    out<TSSwitch>("menuBarSwitch")->toggleByUser();
    EXPECT_EQ(settings.menuSensors(), (QStringList{"TB0T", "nothing-like-it", key}));
    ASSERT_EQ(screen.menuBarItems().size(), 3);
    EXPECT_EQ(screen.menuBarItems()[1]->menuTextField()->text(), QStringLiteral("--"));
    EXPECT_EQ(screen.menuBarItems()[2]->menuTextField()->text(), screen.sensors().at(1)->name());
    // A key no sensor has still sizes its chip, at 21 pixels high.
    EXPECT_EQ(KLMenuCollectionViewItem::cellSizeWithRepresentedObject("nothing-like-it").height(), 21);

    out<TSSwitch>("menuBarSwitch")->toggleByUser();
    // Toggling off removes only row 1's key; the unknown key stays.
    EXPECT_EQ(settings.menuSensors(), (QStringList{"TB0T", "nothing-like-it"}));
    EXPECT_EQ(screen.menuBarItems().size(), 2);
    // Two toggles gave one event, so only one of the two directions logs it.
    EXPECT_EQ(events("Sensor Show In Menu").size(), 1);
}

TEST_F(DetailScreenTest, TheFanBoxShowsTheStoredModeAndItsRows)
{
    KLDataManager& settings = KLDataManager::sharedInstance();
    storeQuietSet();
    settings.setFanControlMode(KLFanControlModeFanSet);
    // "Gone" names no stored set, which this case uses for the missing-name display.
    settings.setFanSetName("Gone");
    show(fans);
    EXPECT_FALSE(out<KLShadowBox>("fanControlBox")->isHidden());
    EXPECT_EQ(screen.fanControlBoxTopConstraint(), 15);
    const QRect table = out<KLShadowBox>("tableBox")->geometry();
    // QRect::bottom() is top + height - 1, so the extra -1 turns the difference into the real
    // 15-pixel gap the constraint asks for.
    EXPECT_EQ(out<KLShadowBox>("fanControlBox")->geometry().top() - table.bottom() - 1, 15);
    // A set name that no longer exists shows system control; the mode stays.
    EXPECT_EQ(out<QComboBox>("fanControlModeButton")->currentIndex(), 0);
    EXPECT_EQ(settings.fanControlMode(), unsigned(KLFanControlModeFanSet));
    // The count shows the auto-boost item is the last entry.
    EXPECT_EQ(out<QComboBox>("fanControlModeButton")->count(), autoBoostItem() + 1);

    settings.setFanSetName("Quiet");
    tellShouldUpdate();
    // Only the notice makes the box reread the name; the pop-up then moves to Quiet's item.
    EXPECT_TRUE(waitUntil([&] { return out<QComboBox>("fanControlModeButton")->currentIndex() == itemOf("Quiet"); }));
    EXPECT_FALSE(out<QWidget>("fanManualUtilBox")->isHidden());
    // With the manual box shown, the fan table starts 58 below its container's top instead of
    // right under the pop-up.
    EXPECT_EQ(screen.fanControlTableViewTopConstraint(), 58);
    auto* speedRow = dynamic_cast<KLFanSetDetailCellView*>(out<NSTableView>("fanControlTableView")->viewAtColumn(0, 0, true));
    ASSERT_NE(speedRow, nullptr);
    // The row shows the stored speed of fan key "0" from the default set, 2400.
    EXPECT_EQ(speedRow->forcedValue(), 2400);

    settings.setFanControlMode(KLFanControlModeAutoBoost);
    tellShouldUpdate();
    // In auto-boost mode the manual buttons go away and the rows change type to plain fan control
    // cells.
    EXPECT_TRUE(waitUntil([&] { return out<QComboBox>("fanControlModeButton")->currentIndex() == autoBoostItem(); }));
    EXPECT_TRUE(out<QWidget>("fanManualUtilBox")->isHidden());
    EXPECT_NE(dynamic_cast<KLFanControlCellView*>(out<NSTableView>("fanControlTableView")->viewAtColumn(0, 0, true)), nullptr);
}

// The speed buttons of a fan set come and go with the mode; the boundary
// between the two columns stays where it is.
TEST_F(DetailScreenTest, TheColumnsKeepTheirBoundaryInEveryFanMode)
{
    storeQuietSet();
    KLDataManager& settings = KLDataManager::sharedInstance();
    settings.setFanSetName(QStringLiteral("Quiet"));
    show(fans);
    for (int width : {860, 1000}) {
        SCOPED_TRACE(width);
        // The check is repeated at two widths, so a boundary that only drifts at one width is
        // caught.
        screen.resize(width, 700);
        QList<int> boundaries;
        for (unsigned mode : {KLFanControlModeSystem, KLFanControlModeFanSet, KLFanControlModeAutoBoost}) {
            settings.setFanControlMode(mode);
            NSDistributedNotificationCenter::defaultCenter().postNotificationName(
                QString::fromLatin1(KLDataManagerSettingsDidChangeNotification));
            // Waits until the manual box's visibility equals whether the loop's mode is 1; the
            // settings notice is what makes the box relayout.
            ASSERT_TRUE(waitUntil([&] { return out<QWidget>("fanManualUtilBox")->isVisible() == (mode == 1); }));
            drainMainQueue();
            const QWidget* table = out<QWidget>("tableBox");
            EXPECT_EQ(out<QWidget>("fanControlBox")->width(), table->width());
            // Two x positions in screen coordinates per mode: the table's right edge and the
            // temperature view's left edge.
            boundaries << table->mapTo(&screen, QPoint(table->width(), 0)).x();
            boundaries << out<QWidget>("statusTempView")->mapTo(&screen, QPoint()).x();
        }
        // Each value must appear three times among the six, meaning every mode put the boundary at
        // the same x.
        EXPECT_EQ(boundaries.count(boundaries[0]), 3) << boundaries[0];
        EXPECT_EQ(boundaries.count(boundaries[1]), 3) << boundaries[1];
    }

    // A set with a long name made while the screen is open widens the pop-up:
    // at the least size it and the edit button neither cut nor cover each other.
    const QString longName = QStringLiteral("Long renders overnight with the lid shut");
    KLFanSet::fanSetWithName(longName, KLFanSpeeds{{"0", 2400}});
    KLCoreDataHelper::sharedInstance().saveMasterContext();
    tellShouldUpdate();
    // The pop-up is rebuilt from the store on the notice, without reopening the screen.
    ASSERT_TRUE(waitUntil([&] { return out<QComboBox>("fanControlModeButton")->findText(longName) >= 0; }));
    // Qt clamps the size to the widget's minimum, so this lays the screen out at its smallest.
    screen.resize(1, 1);
    drainMainQueue();
    const QWidget* box = out<QWidget>("fanControlBox");
    // Both checks look only inside the fan box; the message lists every clipped text or overlap
    // found.
    const QStringList found = ClippedTexts::find(box) + OverlappingControls::find(box);
    EXPECT_TRUE(found.isEmpty()) << found.join(QLatin1Char('\n')).toStdString();
}

TEST_F(DetailScreenTest, ARefusedInstallationChangesNothing)
{
    // The administrator refuses, so installing the tool fails for every choice in this case.
    TestAdministrator refuses(TestAdministrator::Refuse);
    KLDataManager& settings = KLDataManager::sharedInstance();
    storeQuietSet();
    show(fans);
    countShouldUpdateNotices();
    // The queued answer is used by the first alert the screen shows; the wait below ends once it
    // has been taken.
    NSAlert::setNextAnswerForTesting(NSAlertFirstButtonReturn);
    choose(itemOf("Quiet"));
    ASSERT_TRUE(waitUntil([] { return !NSAlert::hasPendingAnswerForTesting(); }));
    const std::optional<NSAlert::Asked> asked = NSAlert::takeAskedForTesting();
    ASSERT_TRUE(asked);
    EXPECT_EQ(asked->style, NSAlertStyleCritical);
    EXPECT_EQ(asked->messageText, QStringLiteral("Fan Control Not Authorized"));
    // After the refusal the stored mode stays system and the pop-up returns to item 0.
    EXPECT_EQ(settings.fanControlMode(), unsigned(KLFanControlModeSystem));
    EXPECT_EQ(out<QComboBox>("fanControlModeButton")->currentIndex(), 0);
    EXPECT_EQ(events("Fan Control Authorization Failed").size(), 1);
    drainMainQueue();
    // Draining first lets any late notice land, so zero here means none was posted.
    EXPECT_EQ(shouldUpdateNotices(), 0);

    // Nor does the sheet open for auto boost.
    NSAlert::setNextAnswerForTesting(NSAlertFirstButtonReturn);
    // The auto-boost choice also shows the failure alert, which consumes the second queued answer,
    // and no sheet is presented.
    choose(autoBoostItem());
    ASSERT_TRUE(waitUntil([] { return !NSAlert::hasPendingAnswerForTesting(); }));
    EXPECT_EQ(screen.presentedViewController(), nullptr);
}

TEST_F(DetailScreenTest, ChoosingAModeInstallsTheToolThenWritesAndTellsTheHelper)
{
    TestAdministrator grants(TestAdministrator::Run);
    KLDataManager& settings = KLDataManager::sharedInstance();
    storeQuietSet();
    // Set true so the check after choosing a set can see it cleared.
    settings.setDidAutoBoost(true);
    show(fans);
    countShouldUpdateNotices();

    choose(itemOf("Quiet"));
    // The long timeout covers installing the tool; the single notice marks that mode and name were
    // written.
    ASSERT_TRUE(waitUntil([&] { return shouldUpdateNotices() == 1; }, 15000));
    EXPECT_EQ(grants.prompts, 1);
    EXPECT_EQ(settings.fanControlMode(), unsigned(KLFanControlModeFanSet));
    EXPECT_EQ(settings.fanSetName(), QStringLiteral("Quiet"));
    EXPECT_FALSE(settings.didAutoBoost());
    EXPECT_EQ(events("Fan Control Change Mode"), QStringList{R"({"value":"Manual"})"});

    // The same set again: written and told, but the auto-boost flag stays.
    settings.setDidAutoBoost(true);
    choose(itemOf("Quiet"));
    ASSERT_TRUE(waitUntil([&] { return shouldUpdateNotices() == 2; }));
    EXPECT_TRUE(settings.didAutoBoost());
    // The tool is installed after the first choice, so the second choice makes no new prompt.
    EXPECT_EQ(grants.prompts, 1);  // installed now: not asked again

    // Auto boost without a condition keeps the mode and opens the sheet on its conditions.
    choose(autoBoostItem());
    ASSERT_TRUE(waitUntil([&] { return screen.presentedViewController() != nullptr; }));
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->mode, unsigned(KLFanControlModeAutoBoost));
    EXPECT_EQ(settings.fanControlMode(), unsigned(KLFanControlModeFanSet));
    // Saved, the sheet's mode becomes the mode.
    sheet->delegate->fanControlViewControllerDidSaveData(sheet);
    EXPECT_EQ(settings.fanControlMode(), unsigned(KLFanControlModeAutoBoost));
    EXPECT_FALSE(settings.didAutoBoost());

    // A stored mode the fan controller drives as auto boost edits the auto-boost rules.
    screen.dismissViewController(sheet);
    // Writes the fan controller's own mode key directly, without the settings' mode setter, before
    // the edit button is pressed.
    settings.userDefaults().setInteger(3, KLFanControllerModeKey);
    out<QPushButton>("fanControlEditButton")->click();
    ASSERT_TRUE(waitUntil([&] { return screen.presentedViewController() != nullptr; }));
    EXPECT_EQ(sheet->mode, unsigned(KLFanControlModeAutoBoost));
}

TEST_F(DetailScreenTest, SpeedsGoToTheSetTheStoredNameSelectsWhenTheyAreWritten)
{
    KLDataManager& settings = KLDataManager::sharedInstance();
    // The count before the two sets is kept to check at the end that no set was added by the speed
    // clicks.
    const qsizetype setsBefore = KLFanSet::allObjects().size();
    // Fan key "9" is part of A's stored speeds; the expected map keeps it, so writing new speeds
    // must not drop it.
    KLFanSet::fanSetWithName("A", KLFanSpeeds{{"9", 1000}});
    KLFanSet* b = KLFanSet::fanSetWithName("B", KLFanSpeeds{});
    KLCoreDataHelper::sharedInstance().saveMasterContext();
    settings.setFanControlMode(KLFanControlModeFanSet);
    settings.setFanSetName("A");
    // With the link on, one button sets every fan, so every sensor's key is expected.
    settings.setManualLinkEnabled(true);
    show(fans);
    ASSERT_GE(screen.sensors().size(), 2);
    countShouldUpdateNotices();
    QVariantMap expected{{"9", 1000}};
    for (KLSensor* fan : screen.sensors())
        expected.insert(fan->key(), qlonglong(fan->minValue() + (fan->maxValue() - fan->minValue()) / 4));
    QTest::mouseClick(out<QPushButton>("fanManualUtil25Button"), Qt::LeftButton);
    EXPECT_EQ(speedsOf("A"), expected);

    // The name changed elsewhere while the box still shows A.
    settings.setFanSetName("B");
    // The box still shows A, but the speeds go to the set the stored name selects at write time,
    // B, each fan at its maximum.
    QTest::mouseClick(out<QPushButton>("fanManualUtil100Button"), Qt::LeftButton);
    EXPECT_EQ(speedsOf("A"), expected);
    ASSERT_FALSE(speedsOf("B").isEmpty());
    for (KLSensor* fan : screen.sensors())
        EXPECT_EQ(speedsOf("B").value(fan->key()).toLongLong(), qlonglong(fan->maxValue()));

    // Deleted elsewhere: nobody gets the speeds, the helper is still told.
    KLCoreDataHelper::sharedInstance().masterContext()->deleteObject(b);
    KLCoreDataHelper::sharedInstance().saveMasterContext();
    QTest::mouseClick(out<QPushButton>("fanManualUtil50Button"), Qt::LeftButton);
    EXPECT_EQ(speedsOf("A"), expected);
    // Only A remains beyond the earlier count, so the 50% click created no set for the missing
    // name.
    EXPECT_EQ(KLFanSet::allObjects().size(), setsBefore + 1);
    // Every click tells the helper, including the one whose speeds went nowhere: three clicks,
    // three notices and three speed events.
    EXPECT_TRUE(waitUntil([&] { return shouldUpdateNotices() == 3; }));
    EXPECT_EQ(events("Fan Control Change Speed").size(), 3);
}

// The events the screen logs, read back from the local analytics log.
TEST_F(DetailScreenTest, SelectionsSpeedsTheLinkAndTheEditButtonAreLogged)
{
    KLDataManager& settings = KLDataManager::sharedInstance();
    show(temperature);
    auto* sensors = out<NSTableView>("tableView");
    ASSERT_GE(screen.sensors().size(), 2);
    sensors->selectRowIndexes({1}, false);
    // The action signal is emitted by hand; the event carries the key of the selected row.
    emit sensors->action(sensors);
    EXPECT_EQ(events("Sensor View Detail").value(0),
              QStringLiteral(R"({"sensor":"%1"})").arg(screen.sensors().at(1)->key()));

    // Quiet with empty speeds, so the fan rows start with nothing stored.
    storeQuietSet({});
    settings.setFanControlMode(KLFanControlModeFanSet);
    settings.setFanSetName("Quiet");
    settings.setManualLinkEnabled(false);
    show(fans);
    QTest::mouseClick(out<QAbstractButton>("fanManualUtilLinkButton"), Qt::LeftButton);
    QTest::mouseClick(out<QAbstractButton>("fanManualUtilLinkButton"), Qt::LeftButton);
    // Link taps log the new state, so two taps from off log "1" then "0".
    EXPECT_EQ(events("Fan Control Tap Manual Util Link"), QStringList({R"({"value":"1"})", R"({"value":"0"})"}));

    // The speed's source: a button, a fan row's slider, a fan row's text field.
    QTest::mouseClick(out<QPushButton>("fanManualUtil25Button"), Qt::LeftButton);
    auto* row = dynamic_cast<KLFanSetDetailCellView*>(out<NSTableView>("fanControlTableView")->viewAtColumn(0, 0, true));
    ASSERT_NE(row, nullptr);
    auto* slider = row->findChild<QSlider*>("speedSlider");
    auto* field = row->findChild<QLineEdit*>("speedTextField");
    ASSERT_TRUE(slider && field);
    // Ten steps up makes the slider change its value and log a speed with source "slider".
    slider->setValue(slider->value() + slider->singleStep() * 10);
    // The first fan's maximum typed into the field is logged as the fraction 1.0 when editing
    // finishes.
    field->setText(QString::number(qlonglong(screen.sensors().at(0)->maxValue())));
    emit field->editingFinished();
    QStringList sources;
    for (const QString& event : events("Fan Control Change Speed"))
        sources << QJsonDocument::fromJson(event.toUtf8()).object().value("source").toString();
    EXPECT_EQ(sources, QStringList({"button", "slider", "textfield"}));
    EXPECT_EQ(events("Fan Control Change Speed").value(0), R"({"source":"button","value":0.25})");
    EXPECT_EQ(QJsonDocument::fromJson(events("Fan Control Change Speed").value(2).toUtf8()).object().value("value"), 1.0);

    // The edit button asks for the privilege first, then logs without properties.
    TestAdministrator grants(TestAdministrator::Run);
    QTest::mouseClick(out<QPushButton>("fanControlEditButton"), Qt::LeftButton);
    EXPECT_TRUE(waitUntil([&] { return events("Fan Control Tap Edit Fan Rules").size() == 1; }, 15000));
    // The edit event has no properties and is logged once the privilege question is answered.
    EXPECT_EQ(events("Fan Control Tap Edit Fan Rules"), QStringList{"{}"});
    // The question is answered (the sheet shown) while this case's administrator is still here.
    EXPECT_TRUE(waitUntil([&] { return screen.presentedViewController() != nullptr; }, 15000));
}

TEST_F(DetailScreenTest, FanRuleLinksOpenTheSheetOnceInTheModeTheyName)
{
    TestAdministrator grants(TestAdministrator::Run);
    KLDataManager::sharedInstance().setFanControlMode(KLFanControlModeFanSet);
    show(fans);
    // None of these paths is accepted: plural form, a different leading segment, number 7, a
    // number with letters after it.
    for (const char* path : {"/fan_rules/2", "/other/fan_rule/2", "/fan_rule/7", "/fan_rule/1abc"})
        screen.handleDeepLink(path);
    drainMainQueue();
    // Rejected links neither prompt nor present a sheet.
    EXPECT_EQ(grants.prompts, 0);
    EXPECT_EQ(screen.presentedViewController(), nullptr);

    // Two links in quick succession: one question, and the sheet keeps the
    // mode it was presented with.
    screen.handleDeepLink("/fan_rule/2");
    // The second link arrives before the first is answered; only the first one's mode is used.
    screen.handleDeepLink("/fan_rule/0");
    ASSERT_TRUE(waitUntil([&] { return screen.presentedViewController() != nullptr; }, 15000));
    drainMainQueue();
    EXPECT_EQ(sheet->mode, unsigned(KLFanControlModeAutoBoost));
    screen.handleDeepLink("/fan_rule/0");
    drainMainQueue();
    // A link while the sheet is already shown changes neither the sheet's mode nor the prompt
    // count.
    EXPECT_EQ(sheet->mode, unsigned(KLFanControlModeAutoBoost));  // shown already: nothing asked
    EXPECT_EQ(grants.prompts, 1);
    screen.dismissViewController(sheet);

    // A link without a number opens the sheet in system mode.
    screen.handleDeepLink("/fan_rule");
    ASSERT_TRUE(waitUntil([&] { return screen.presentedViewController() != nullptr; }));
    EXPECT_EQ(sheet->mode, unsigned(KLFanControlModeSystem));
}

// Choices made while the administrator is being asked: one question, and the
// last choice is the one applied.
TEST_F(DetailScreenTest, ChoicesWhileTheQuestionIsPendingAskOnceAndTheLastOneCounts)
{
    // The held administrator keeps its answer until release, so both choices below are made while
    // the question is open.
    HeldAdministrator administrator(TestAdministrator::Run);
    KLDataManager& settings = KLDataManager::sharedInstance();
    storeQuietSet();
    show(fans);
    choose(itemOf("Quiet"));
    choose(autoBoostItem());
    // Both choices share a single question.
    ASSERT_TRUE(waitUntil([&] { return administrator.asked == 1; }));
    drainMainQueue();
    administrator.release();
    ASSERT_TRUE(waitUntil([&] { return screen.presentedViewController() != nullptr; }, 15000));
    drainMainQueue();
    EXPECT_EQ(administrator.asked, 1);
    // The later choice, auto boost, is the one applied, so the sheet opens in that mode.
    EXPECT_EQ(sheet->mode, unsigned(KLFanControlModeAutoBoost));
    // No condition yet: the mode stays until the sheet is saved.
    EXPECT_EQ(settings.fanControlMode(), unsigned(KLFanControlModeSystem));
    // Only the applied choice is logged; the Quiet choice leaves no mode event.
    EXPECT_EQ(events("Fan Control Change Mode"), QStringList{R"({"value":"Auto Boost"})"});
}

}  // namespace
