/*
 * Builds and drives the file-logging settings screen. It styles and translates the widgets, copies
 * the shared settings store into the switch, the path label, the buttons and the three-way reset
 * control, and writes the user's changes back to that store. The outline view lists categories at
 * the top level with their sensors beneath them; this controller is its data source and delegate
 * and makes a name cell or an enable cell for each column. configureUI creates the reset button
 * group that later refreshes look for, and viewWillAppear subscribes to two notices that refresh
 * the controls or reload the rows. Resizes of the path label and of the outline's viewport
 * re-elide the path and refit the columns.
 */
#include "KLFileLoggingConfigViewController.h"

#include <QButtonGroup>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>

#include "KLCategory.h"
#include "KLDataManager.h"
#include "KLFileLoggingCategoryEnabledCellView.h"
#include "KLFileLoggingSensorEnabledCellView.h"
#include "KLSensor.h"
#include "NSDistributedNotificationCenter.h"
#include "NSOpenPanel.h"
#include "NSString+KLExtension.h"
#include "NSWorkspace.h"
#include "TSSwitch.h"
#include "ui_KLFileLoggingConfigViewController.h"

namespace {

// Identifier of the name column; viewForTableColumn treats any other column as the enable column.
const QString kSensorColumn = QStringLiteral("sensorColumn");
// Least width of the enable column in pixels; fitColumns widens it when the translated heading
// needs more.
constexpr int kCheckColumnWidth = 64;

QString localized(const char* key)
{
    return KLExtension::localizedStringForKey(QString::fromLatin1(key));
}

// Works on a copy, so the widget's own font is untouched; the pixel size replaces any point size
// the base font had.
QFont pixelFont(const QFont& base, int pixels, QFont::Weight weight)
{
    QFont font = base;
    font.setPixelSize(pixels);
    font.setWeight(weight);
    return font;
}

// The file name of the stored path; the default name when the path names no
// file ("/a/logs/", an existing folder, "..", ""): the chosen folder itself
// must never become the log.
QString logFileName(const QString& path)
{
    // Takes everything after the last slash: "/a/logs/k.log" gives "k.log" and "/a/logs/" gives
    // "". A path with no slash is returned whole, because lastIndexOf gives -1 and -1 + 1 is 0.
    const QString name = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..") || QFileInfo(path).isDir())
        return QString::fromLatin1(KLFileLoggingDefaultFileName);
    return name;
}

}  // namespace

// Only builds the designer widgets; configureUI does the styling, the signal connections and the
// outline's data source.
KLFileLoggingConfigViewController::KLFileLoggingConfigViewController(QWidget* parent)
    : KLViewController(parent)
    , ui(std::make_unique<Ui::KLFileLoggingConfigViewController>())
{
    ui->setupUi(this);
}

KLFileLoggingConfigViewController::~KLFileLoggingConfigViewController() = default;

NSOutlineView* KLFileLoggingConfigViewController::outlineView() const
{
    return ui->outlineView;
}

// Fetches all categories once and keeps them for the controller's life, so categories added later
// are not listed by this controller. The returned reference points into the member.
const QList<KLCategory*>& KLFileLoggingConfigViewController::categories()
{
    if (!m_categoriesFetched) {
        m_categories = KLCategory::allObjects();
        m_categoriesFetched = true;
    }
    return m_categories;
}

// Creates the reset button group that updateConfigureUI checks for and that the segment handler
// reads, and connects every control to its handler.
void KLFileLoggingConfigViewController::configureUI()
{
    ui->fileLoggingSectionField->setFont(pixelFont(font(), 15, QFont::DemiBold));
    ui->sensorsSectionField->setFont(pixelFont(font(), 15, QFont::DemiBold));
    ui->filePathTitleField->setFont(pixelFont(font(), 13, QFont::Normal));
    ui->resetModeTitleField->setFont(pixelFont(font(), 13, QFont::Normal));
    ui->pathControl->setFont(pixelFont(font(), 12, QFont::Normal));
    // Resizes of the path label reach eventFilter, which re-elides the shown path to the new
    // width.
    ui->pathControl->installEventFilter(this);

    m_resetSegments = new QButtonGroup(this);
    m_resetSegments->setExclusive(true);
    // Each button's id is a reset mode value, so checkedId and button(mode) translate directly
    // between segments and the stored mode.
    m_resetSegments->addButton(ui->resetNeverSegment, KLFileLoggingResetModeNever);
    m_resetSegments->addButton(ui->resetOnStartupSegment, KLFileLoggingResetModeLaunch);
    m_resetSegments->addButton(ui->resetEveryDaySegment, KLFileLoggingResetModeDaily);
    for (QAbstractButton* segment : m_resetSegments->buttons())
        segment->setMinimumWidth(96);
    styleSegments();

    connect(ui->loggingEnabledSwitch, &TSSwitch::action, this,
            &KLFileLoggingConfigViewController::loggingEnabledSwitchValueChanged);
    connect(ui->chooseFolderButton, &QPushButton::clicked, this,
            &KLFileLoggingConfigViewController::chooseFolderButtonTapped);
    connect(ui->openFileButton, &QPushButton::clicked, this, &KLFileLoggingConfigViewController::openButtonTapped);
    connect(ui->revealButton, &QPushButton::clicked, this,
            &KLFileLoggingConfigViewController::revealInFinderButtonTapped);
    // idClicked comes only from user clicks, not from setChecked in updateConfigureUI, so a
    // refresh does not write the mode back to the store.
    connect(m_resetSegments, &QButtonGroup::idClicked, this,
            &KLFileLoggingConfigViewController::resetLogFileSegmentedControlValueChanged);

    NSOutlineView* outline = ui->outlineView;
    outline->setDataSource(this);
    outline->setDelegate(this);
    outline->setSelectionHighlightStyle(NSTableViewSelectionHighlightStyleNone);
    // The viewport, which narrows when the rows come to need a scroll bar.
    outline->viewport()->installEventFilter(this);
    fitColumns();
    // A null item with true expands every category and everything under it.
    outline->expandItem(nullptr, true);
}

// Sets every visible string from the translation table. Column titles are set only when the
// outline has exactly two columns. The columns are refitted last because the enable column's width
// follows its translated heading.
void KLFileLoggingConfigViewController::localizeUI()
{
    ui->fileLoggingSectionField->setText(localized("file-logging-screen-file-logging-section-field"));
    ui->sensorsSectionField->setText(localized("file-logging-screen-sensors-section-field"));
    ui->filePathTitleField->setText(localized("file-logging-screen-file-path-title-field"));
    ui->resetModeTitleField->setText(localized("file-logging-screen-reset-mode-title-field"));
    ui->resetNeverSegment->setText(localized("file-logging-screen-reset-mode-never-title"));
    ui->resetOnStartupSegment->setText(localized("file-logging-screen-reset-mode-on-app-startup-title"));
    ui->resetEveryDaySegment->setText(localized("file-logging-screen-reset-mode-every-day-title"));
    ui->resetNeverSegment->setToolTip(localized("file-logging-screen-reset-mode-never-tool-tip"));
    ui->resetOnStartupSegment->setToolTip(localized("file-logging-screen-reset-mode-on-app-startup-tool-tip"));
    ui->resetEveryDaySegment->setToolTip(localized("file-logging-screen-reset-mode-every-day-tool-tip"));
    ui->openFileButton->setText(localized("file-logging-screen-open-file-button"));
    ui->revealButton->setText(localized("file-logging-screen-reveal-button"));
    ui->chooseFolderButton->setText(localized("file-logging-screen-choose-folder-button"));
    const auto& columns = ui->outlineView->tableColumns();
    if (columns.size() == 2) {
        columns[0]->setTitle(localized("file-logging-screen-sensors-header"));
        columns[1]->setTitle(localized("file-logging-screen-enable-logging-header"));
    }
    fitColumns();
}

// Subscribes to both notices each time the view is about to appear, registered under this
// controller, then refreshes everything from the store.
void KLFileLoggingConfigViewController::viewWillAppear()
{
    KLViewController::viewWillAppear();
    NSDistributedNotificationCenter& center = NSDistributedNotificationCenter::defaultCenter();
    center.addObserver(this, QString::fromLatin1(KLDataManagerFileLoggingSensorKeysDidChangeNotification),
                       [this](const NSNotification& notice) { dataManagerFileLoggingSensorKeysDidChangeNotification(notice); });
    center.addObserver(this, QString::fromLatin1(KLKelvaraTempDidChangeNotification),
                       [this](const NSNotification& notice) { kelvaraTempDidChangeNotification(notice); });
    updateUI();
}

// Full refresh: control states from the store, then a reload of every outline row.
void KLFileLoggingConfigViewController::updateUI()
{
    updateConfigureUI();
    ui->outlineView->reloadData();
}

// Reads the store on every call instead of caching, so changes made elsewhere show at the next
// refresh.
void KLFileLoggingConfigViewController::updateConfigureUI()
{
    KLDataManager& settings = KLDataManager::sharedInstance();
    const bool enabled = settings.fileLoggingEnabled();
    const QString path = settings.fileLoggingPath();
    ui->loggingEnabledSwitch->setChecked(enabled);
    showPath(path);
    // Kelvara Helper makes the file at its next tick: checked again on every poll notice.
    ui->openFileButton->setEnabled(!path.isEmpty() && QFileInfo(path).isFile());
    // Choosing a folder and changing the reset mode are possible only while logging is on; reveal
    // stays enabled in every state.
    ui->chooseFolderButton->setEnabled(enabled);
    ui->resetLogFileSegmentedControl->setEnabled(enabled);
    ui->revealButton->setEnabled(true);
    // When the stored mode matches a group id (Never, Launch or Daily), that segment is checked.
    // For any other value button returns null and the current check is cleared.
    if (QAbstractButton* segment = m_resetSegments ? m_resetSegments->button(int(settings.fileLoggingResetMode())) : nullptr)
        segment->setChecked(true);
    else if (m_resetSegments && m_resetSegments->checkedButton()) {
        // A mode outside the three shows no segment.
        m_resetSegments->setExclusive(false);
        m_resetSegments->checkedButton()->setChecked(false);
        m_resetSegments->setExclusive(true);
    }
}

// Stores the switch state, then refreshes the whole screen, because the enabled flag gates other
// controls.
void KLFileLoggingConfigViewController::loggingEnabledSwitchValueChanged(TSSwitch* sender)
{
    KLDataManager::sharedInstance().setFileLoggingEnabled(sender->isChecked());
    updateUI();
}

// Opens a folder-only sheet that starts in the folder of the current log path; the completion runs
// later, possibly after this screen is gone.
void KLFileLoggingConfigViewController::chooseFolderButtonTapped()
{
    std::shared_ptr<NSOpenPanel> panel = NSOpenPanel::openPanel();
    panel->setCanChooseFiles(false);
    panel->setCanChooseDirectories(true);
    const QString current = KLDataManager::sharedInstance().fileLoggingPath();
    if (!current.isEmpty())
        panel->setDirectoryURL(QUrl::fromLocalFile(QFileInfo(current).path()));
    // The guarded pointer turns null if the screen is deleted before the sheet returns; the
    // completion then skips the refresh but still stores the path.
    QPointer<KLFileLoggingConfigViewController> screen(this);
    NSOpenPanel* chooser = panel.get();
    panel->beginSheetModalForWindow(window(), [screen, chooser](NSModalResponse response) {
        // Cancel, or a URL that is not a local file, leaves the stored path unchanged.
        if (response != NSModalResponseOK || !chooser->URL().isLocalFile())
            return;
        KLDataManager& settings = KLDataManager::sharedInstance();
        // The folder changes, the file keeps its name.
        settings.setFileLoggingPath(QDir(chooser->URL().toLocalFile()).filePath(logFileName(settings.fileLoggingPath())));
        if (screen)
            screen->updateConfigureUI();
    });
}

// Hands the log file to the system's default handler; the button is enabled only while the path
// names an existing file.
void KLFileLoggingConfigViewController::openButtonTapped()
{
    NSWorkspace::sharedWorkspace().openFile(KLDataManager::sharedInstance().fileLoggingPath());
}

void KLFileLoggingConfigViewController::revealInFinderButtonTapped()
{
    // Opens the containing folder, because QFileInfo::path drops the file name: "/a/logs/k.log"
    // gives "/a/logs".
    NSWorkspace::sharedWorkspace().openFile(QFileInfo(KLDataManager::sharedInstance().fileLoggingPath()).path());
}

void KLFileLoggingConfigViewController::resetLogFileSegmentedControlValueChanged()
{
    // checkedId is -1 when no segment is checked; that case is skipped, so no out-of-range mode is
    // stored.
    const int selected = m_resetSegments->checkedId();
    if (selected >= 0)
        KLDataManager::sharedInstance().setFileLoggingResetMode(unsigned(selected));
}

// Refreshes the controls only, leaving the outline rows alone.
void KLFileLoggingConfigViewController::kelvaraTempDidChangeNotification(const NSNotification&)
{
    updateConfigureUI();
}

// Sensor log selections changed elsewhere; reloading the rows lets the enable cells show the new
// state.
void KLFileLoggingConfigViewController::dataManagerFileLoggingSensorKeysDidChangeNotification(const NSNotification&)
{
    ui->outlineView->reloadData();
}

// A null item is the hidden root, whose children are the cached categories. A category's children
// are its sensors, and sensors have none. Items arrive as untyped pointers to managed objects, so
// their kind is found by dynamic_cast.
int KLFileLoggingConfigViewController::numberOfChildrenOfItem(NSOutlineView*, void* item)
{
    if (!item)
        return int(categories().size());
    if (auto* category = dynamic_cast<KLCategory*>(static_cast<NSManagedObject*>(item)))
        return int(category->sensors().size());
    return 0;
}

// Returns null for an index out of range. Sensors are fetched again on each call, so the list must
// stay the same length as the count numberOfChildrenOfItem reported.
void* KLFileLoggingConfigViewController::child(NSOutlineView*, int index, void* item)
{
    if (!item)
        return index < categories().size() ? itemFor(categories().at(index)) : nullptr;
    if (auto* category = dynamic_cast<KLCategory*>(static_cast<NSManagedObject*>(item))) {
        const QList<KLSensor*> sensors = category->sensors();
        return index < sensors.size() ? itemFor(sensors.at(index)) : nullptr;
    }
    return nullptr;
}

// Only a category with at least one sensor can expand; empty categories and sensors cannot.
bool KLFileLoggingConfigViewController::isItemExpandable(NSOutlineView*, void* item)
{
    auto* category = item ? dynamic_cast<KLCategory*>(static_cast<NSManagedObject*>(item)) : nullptr;
    return category && !category->sensors().isEmpty();
}

// The name column gets a name cell for the item's kind, and the other column gets an enable cell
// for that kind. An item that is neither a category nor a sensor gets no cell.
QWidget* KLFileLoggingConfigViewController::viewForTableColumn(NSOutlineView* outlineView, NSTableColumn* tableColumn,
                                                               void* item)
{
    auto* object = static_cast<NSManagedObject*>(item);
    auto* category = dynamic_cast<KLCategory*>(object);
    auto* sensor = dynamic_cast<KLSensor*>(object);
    if (!category && !sensor)
        return nullptr;
    if (tableColumn && tableColumn->identifier() == kSensorColumn) {
        QWidget* cell = outlineView->makeViewWithIdentifier(category ? QStringLiteral("categoryCell")
                                                                     : QStringLiteral("sensorCell"),
                                                            this);
        // The label is found by the object name "textField", the name makeNameCellView gives it.
        if (auto* field = cell ? cell->findChild<QLabel*>(QStringLiteral("textField")) : nullptr)
            field->setText(category ? category->name() : sensor->name());
        return cell;
    }
    if (category) {
        auto* cell = outlineView->makeView<KLFileLoggingCategoryEnabledCellView>(QStringLiteral("categoryEnabledCell"), this);
        if (cell)
            cell->setCategory(category);
        return cell;
    }
    auto* cell = outlineView->makeView<KLFileLoggingSensorEnabledCellView>(QStringLiteral("sensorEnabledCell"), this);
    if (cell)
        cell->setSensor(sensor);
    return cell;
}

// A single label with a 6-pixel side margin, bold for categories and normal for sensors. Its
// ignored horizontal size policy lets long names be clipped instead of asking for more width.
QWidget* KLFileLoggingConfigViewController::makeNameCellView(bool category)
{
    auto* cell = new NSTableCellView;
    auto* layout = new QHBoxLayout(cell);
    layout->setContentsMargins(6, 0, 6, 0);
    auto* field = new QLabel(cell);
    field->setObjectName(QStringLiteral("textField"));
    field->setFont(pixelFont(field->font(), 13, category ? QFont::DemiBold : QFont::Normal));
    field->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    layout->addWidget(field);
    return cell;
}

void KLFileLoggingConfigViewController::styleSegments()
{
    // One control of three joined segments, the chosen one in the accent
    // colour; the sheet's palette colours are taken when it is set.
    static const QString sheet = QStringLiteral(
        "QPushButton { border: 1px solid palette(mid); border-left-width: 0; background: palette(button);"
        " color: palette(button-text); padding: 4px 12px; }"
        "QPushButton:checked { background: palette(highlight); color: palette(highlighted-text); }"
        "QPushButton:disabled { color: palette(mid); }"
        "QPushButton:checked:disabled { background: palette(mid); color: palette(button); }"
        "#resetNeverSegment { border-left-width: 1px; border-top-left-radius: 5px; border-bottom-left-radius: 5px; }"
        "#resetEveryDaySegment { border-top-right-radius: 5px; border-bottom-right-radius: 5px; }");
    // Clearing first makes the next call a real change, so the palette colours in the sheet are
    // read again.
    ui->resetLogFileSegmentedControl->setStyleSheet(QString());
    ui->resetLogFileSegmentedControl->setStyleSheet(sheet);
}

void KLFileLoggingConfigViewController::changeEvent(QEvent* event)
{
    KLViewController::changeEvent(event);
    // A palette change, such as a switch between light and dark, restyles the segments so they
    // take the new colours; this happens only once the view is loaded.
    if (event->type() == QEvent::PaletteChange && isViewLoaded())
        styleSegments();
}

void KLFileLoggingConfigViewController::showPath(const QString& path)
{
    // The full native path is kept for the tooltip and for re-eliding after a resize. Only a
    // middle-elided copy is shown, at least 40 pixels wide, so a label not yet laid out still
    // shows text.
    m_shownPath = QDir::toNativeSeparators(path);
    ui->pathControl->setToolTip(m_shownPath);
    const int room = ui->pathControl->contentsRect().width();
    ui->pathControl->setText(ui->pathControl->fontMetrics().elidedText(m_shownPath, Qt::ElideMiddle, std::max(room, 40)));
}

void KLFileLoggingConfigViewController::fitColumns()
{
    const auto& columns = ui->outlineView->tableColumns();
    if (columns.size() != 2)
        return;
    // The check column is as wide as its heading, which some languages make long.
    const int heading = QFontMetrics(ui->outlineView->font()).horizontalAdvance(columns[1]->title()) + 24;
    const int check = std::max(kCheckColumnWidth, heading);
    // The names take the rest; below their least the outline scrolls sideways.
    columns[1]->setWidth(check);
    columns[0]->setWidth(std::max(120, ui->outlineView->viewport()->width() - check));
}

// Reacts to resizes of the two watched widgets and passes every event on, so none is swallowed
// here.
bool KLFileLoggingConfigViewController::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Resize) {
        if (watched == ui->pathControl)
            showPath(m_shownPath);
        else if (watched == ui->outlineView->viewport())
            fitColumns();
    }
    return KLViewController::eventFilter(watched, event);
}
