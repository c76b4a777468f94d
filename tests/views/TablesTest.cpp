/*
 * Tests for the table, outline, sheet, alert, storyboard and row-view classes, driven with real Qt
 * mouse, key, wheel and drag events. ListScreen is both data source and delegate of its
 * NSTableView and counts what the table asks of it: cells made, selection changes, clicked rows
 * and key releases. Its drop helper replays a drag as enter, move and drop events on the viewport,
 * so validateDrop and acceptDrop run as they would for a real drag. Tree feeds an NSOutlineView
 * from nested vectors and hands out pointers into them as items. SheetScreen and the alert hooks
 * record what a presentation did, so each test checks calls and not just pixels.
 */
#include <QApplication>
#include <QDialog>
#include <QDropEvent>
#include <QImage>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QtTest/QTest>
#include <gtest/gtest.h>

#include "KLTableRowView.h"
#include "NSAlert.h"
#include "NSAppearance.h"
#include "NSOutlineView.h"
#include "NSStoryboard.h"
#include "NSTableView.h"
#include "NSViewController.h"

namespace {

// A cell with one label that counts its prepareForReuse calls, so a test can tell a reused cell
// from a new one.
class Cell : public NSTableCellView {
public:
    // Owned by the cell through its parent, so it lives and dies with it.
    QLabel* label = new QLabel(this);
    int reuses = 0;
    void prepareForReuse() override { ++reuses; }
};

// A screen that lists names, reorders them by drag and drop as the dropdown
// sheet does (the first two rows stay put) and records what the table tells it.
class ListScreen : public NSViewController, public NSTableViewDataSource, public NSTableViewDelegate {
public:
    // Parented to the screen, which therefore owns it.
    NSTableView* table = new NSTableView(this);
    // Seven rows of 20 px: 140 px of content, more than the default 100 px window shows.
    QStringList names{"main", "fan", "temp", "fans", "volt", "amps", "power"};
    // Cells come from the factory registered here, so cellsMade counts only real constructions; a
    // reused cell leaves it unchanged.
    NSStoryboard storyboard;
    int cellsMade = 0;
    int selectionChanges = 0;
    // The table's clickedRow at each action signal; -1 when the click hit no row.
    QList<int> actionRows;
    // One entry per key release that reached the screen, true when the table had the focus at that
    // moment.
    QList<bool> keyUpsOnTable;
    // Rows that shouldSelectRow refuses.
    QList<int> unselectable;

    ListScreen()
    {
        // Passing this makes the layout the screen's own, which layout() then returns.
        new QVBoxLayout(this);
        layout()->setContentsMargins(0, 0, 0, 0);
        layout()->addWidget(table);
        storyboard.registerView("nameCell", [this] {
            ++cellsMade;
            return new Cell;
        });
        table->setStoryboard(&storyboard);
        table->setDataSource(this);
        table->setDelegate(this);
        table->setRowHeight(20);
        // Only drags that carry this type are offered to validateDrop.
        table->registerForDraggedTypes({"kelvara.dropdowncategory"});
        QObject::connect(table, &NSTableView::action, this, [this](NSTableView* sender) {
            actionRows << sender->clickedRow();
        });
        // 100 px at 20 px a row holds five rows, the count of cells the first test expects.
        resize(200, 100);
    }
    int numberOfRowsInTableView(NSTableView*) override { return int(names.size()); }
    QWidget* viewForTableColumn(NSTableView* tableView, NSTableColumn*, int row) override
    {
        auto* cell = tableView->makeView<Cell>("nameCell", this);
        // value() gives an empty string for a row outside the list instead of failing.
        cell->label->setText(names.value(row));
        return cell;
    }
    NSTableRowView* rowViewForRow(NSTableView* tableView, int) override
    {
        // When makeView hands back nothing, a new row view is built and tagged with the identifier
        // so later calls can reuse it.
        if (auto* reused = tableView->makeView<KLTableRowView>("tableRow", this))
            return reused;
        auto* row = new KLTableRowView;
        row->setIdentifier("tableRow");
        return row;
    }
    bool shouldSelectRow(NSTableView*, int row) override { return !unselectable.contains(row); }
    void tableViewSelectionDidChange(NSTableView*) override { ++selectionChanges; }
    std::unique_ptr<QMimeData> pasteboardWriterForRow(NSTableView*, int row) override
    {
        // Rows 0 and 1 and any index past the list give no pasteboard item, so they cannot be
        // dragged.
        if (row <= 1 || row >= names.size())
            return nullptr;
        return NSTableView::pasteboardItem("kelvara.dropdowncategory", names[row]);
    }
    NSDragOperation validateDrop(NSTableView*, const NSDraggingInfo&, int row, NSTableViewDropOperation op) override
    {
        // Only a drop above a row past index 1 is allowed, so nothing lands ahead of the first two
        // rows; a drop on a row is answered None.
        return row > 1 && op == NSTableViewDropAbove ? NSDragOperationMove : NSDragOperationNone;
    }
    bool acceptDrop(NSTableView* tableView, const NSDraggingInfo& info, int row, NSTableViewDropOperation) override
    {
        // The dragged row is found by its name, which holds only while the names differ; -1 when
        // the name is not in the list.
        const int source = int(names.indexOf(info.stringForType("kelvara.dropdowncategory")));
        if (source < 0)
            return false;
        // The drop index counts the dragged row still in place, so a move down takes one off: row
        // 2 dropped above 5 goes to 4; row 6 dropped above 5 stays at 5.
        const int target = source < row ? row - 1 : row;
        // The table and the list make the same move, so each cell stays matched to its name
        // without a reload.
        tableView->beginUpdates();
        tableView->moveRowAtIndex(source, target);
        tableView->endUpdates();
        names.move(source, target);
        return true;
    }
    // The table passes the key release on to its screen; the entry says whether the table still
    // held the focus.
    void keyUp(QKeyEvent*) override { keyUpsOnTable << (window()->focusWidget() == table); }

    // True builds the cell if it does not exist yet; the cast relies on every cell coming from the
    // Cell factory.
    Cell* cellAt(int row) { return static_cast<Cell*>(table->viewAtColumn(0, row, true)); }
    // rectOfRow is in content coordinates; taking off the visible top gives the point in the
    // viewport at the current scroll.
    QPoint centreOf(int row) { return table->rectOfRow(row).center() - QPoint(0, table->visibleRect().top()); }
    bool drop(int dragged, QPoint at)
    {
        // The payload is the same name pasteboardWriterForRow would give, which acceptDrop looks
        // up to find the source row.
        auto data = NSTableView::pasteboardItem("kelvara.dropdowncategory", names[dragged]);
        QDragEnterEvent enter(at, Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(table->viewport(), &enter);
        QDragMoveEvent move(at, Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(table->viewport(), &move);
        // A refused move means validateDrop answered None, so no drop event is sent.
        if (!move.isAccepted())
            return false;
        QDropEvent dropEvent(at, Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(table->viewport(), &dropEvent);
        return dropEvent.isAccepted();
    }
};

// A second reload must hand back the same cells and row views, preparing each cell once, and call
// the factory no more.
TEST(TableView, ReloadHandsBackTheSameCellsAfterPreparingThem)
{
    ListScreen screen;
    screen.show();
    screen.table->reloadData();
    QList<Cell*> first;
    for (int row = 0; row < 5; ++row)
        first << screen.cellAt(row);
    ASSERT_EQ(screen.cellsMade, 5);
    NSTableRowView* rowView = screen.table->rowViewAtRow(0, false);
    ASSERT_NE(qobject_cast<KLTableRowView*>(rowView), nullptr);

    // The new text shows the reused cell was filled again, not only kept.
    screen.names[0] = "renamed";
    screen.table->reloadData();
    for (int row = 0; row < 5; ++row) {
        EXPECT_EQ(screen.cellAt(row), first[row]) << row;
        EXPECT_EQ(first[row]->reuses, 1) << row;
    }
    EXPECT_EQ(screen.cellsMade, 5);
    EXPECT_EQ(screen.table->rowViewAtRow(0, false), rowView);
    EXPECT_EQ(first[0]->label->text(), "renamed");

    // Only the rows in view are built until asked for.
    EXPECT_EQ(screen.table->rowViewAtRow(6, false), nullptr);
    // Asking with true builds the row outside the view on demand.
    EXPECT_NE(screen.table->rowViewAtRow(6, true), nullptr);
}

TEST(TableView, ClicksAndArrowKeysSelectOnceEachAndKeyUpReachesTheScreen)
{
    ListScreen screen;
    // Row 3 refuses selection, which the arrow-key steps below rely on.
    screen.unselectable = {3};
    screen.show();
    screen.table->reloadData();
    QWidget* viewport = screen.table->viewport();

    // A click on row 2's centre, in viewport coordinates.
    QTest::mouseClick(viewport, Qt::LeftButton, {}, screen.centreOf(2));
    EXPECT_EQ(screen.table->selectedRow(), 2);
    EXPECT_EQ(screen.selectionChanges, 1);
    EXPECT_TRUE(screen.table->rowViewAtRow(2, false)->isSelected());
    // A second click on the same row changes nothing but still acts.
    QTest::mouseClick(screen.cellAt(2)->label, Qt::LeftButton, {}, QPoint(2, 2));
    EXPECT_EQ(screen.selectionChanges, 1);
    EXPECT_EQ(screen.actionRows, (QList<int>{2, 2}));

    // Down skips the row the delegate refuses; the key release reaches the screen.
    QTest::keyClick(screen.table, Qt::Key_Down);
    // Down from row 2 passes over the refused row 3 to row 4.
    EXPECT_EQ(screen.table->selectedRow(), 4);
    EXPECT_EQ(screen.selectionChanges, 2);
    EXPECT_FALSE(screen.table->rowViewAtRow(2, false)->isSelected());
    EXPECT_EQ(screen.keyUpsOnTable, QList<bool>{true});
    QTest::keyClick(screen.table, Qt::Key_Up);
    EXPECT_EQ(screen.table->selectedRow(), 2);

    // Below the last row: nothing selected, the action sees no row.
    screen.resize(200, 400);
    // Seven rows end at 140 px, so y 390 in a 400-px window is below them all.
    QTest::mouseClick(viewport, Qt::LeftButton, {}, QPoint(50, 390));
    EXPECT_EQ(screen.table->selectedRow(), -1);
    EXPECT_EQ(screen.actionRows.last(), -1);
    // Programmatic selection tells the delegate too, once.
    const int before = screen.selectionChanges;
    screen.table->selectRowIndexes({3}, false);
    // Selecting the same row again is no change, so the delegate hears only the first call.
    screen.table->selectRowIndexes({3}, false);
    EXPECT_EQ(screen.selectionChanges, before + 1);
}

// Columns wider together than the table: it scrolls sideways, the header with
// the rows, until the last column is in view, and clicks still find their row.
TEST(TableView, ColumnsWiderThanTheTableScrollSidewaysWithTheHeader)
{
    ListScreen screen;
    // Two columns of 150 and 120 px make 270 px of content in a 200-px window.
    screen.table->setColumnIdentifiers({"name", "value"});
    screen.table->tableColumns()[0]->setWidth(150);
    screen.table->tableColumns()[1]->setWidth(120);
    screen.table->setHeaderVisible(true);
    screen.show();
    QCoreApplication::processEvents();
    QScrollBar* sideways = screen.table->horizontalScrollBar();
    ASSERT_TRUE(sideways->isVisible());
    QWidget* viewport = screen.table->viewport();
    // The bar's range is the content width less what the viewport shows.
    EXPECT_EQ(sideways->maximum(), 270 - viewport->width());
    // A touchpad's sideways swipe comes in pixels.
    QWheelEvent swipe(QPointF(10, 10), viewport->mapToGlobal(QPointF(10, 10)), QPoint(-30, 0), QPoint(-36, 0),
                      Qt::NoButton, Qt::NoModifier, Qt::ScrollUpdate, false);
    QApplication::sendEvent(viewport, &swipe);
    EXPECT_EQ(sideways->value(), 30);

    // Scrolled to the end, the last column must lie wholly inside the viewport.
    sideways->setValue(sideways->maximum());
    QWidget* last = screen.table->viewAtColumn(1, 2, true);
    ASSERT_TRUE(last);
    EXPECT_TRUE(viewport->rect().contains(QRect(last->mapTo(viewport, QPoint()), last->size())));
    auto* header = screen.table->findChild<QHeaderView*>();
    ASSERT_TRUE(header);
    // The header section starts where the cell does, so the header scrolled by the same amount.
    EXPECT_EQ(header->sectionViewportPosition(1), last->mapTo(viewport, QPoint()).x());
    EXPECT_EQ(screen.table->visibleRect().left(), sideways->value());

    // A click near the right edge, at row 2's height, must still map back to row 2 despite the
    // sideways scroll.
    QTest::mouseClick(viewport, Qt::LeftButton, {}, QPoint(viewport->width() - 5, screen.centreOf(2).y()));
    EXPECT_EQ(screen.table->selectedRow(), 2);

    // Wide enough for both: no bar, and the last column takes the rest.
    screen.resize(400, 100);
    QCoreApplication::processEvents();  // the bar shows or hides on a queued call
    EXPECT_FALSE(sideways->isVisible());
    // The last column stretches to the viewport's right edge, whose last pixel is width - 1.
    EXPECT_EQ(screen.table->viewAtColumn(1, 2, true)->geometry().right(), viewport->width() - 1);
}

TEST(TableView, DropsReorderTheRowsAsTheDataSourceMovesThem)
{
    ListScreen screen;
    // 200 px holds all seven rows, so every cell is built and every drop point is in view.
    screen.resize(200, 200);
    screen.show();
    screen.table->reloadData();
    QList<Cell*> cells;
    for (int row = 0; row < 7; ++row)
        cells << screen.cellAt(row);
    // Row 3 holds "fans"; after the move it sits at row 2, where the selection must follow it.
    screen.table->selectRowIndexes({3}, false);

    // Row 2 dropped above row 5: rows 3 and 4 move up, it lands at 4.
    const QRect row5 = screen.table->rectOfRow(5);
    EXPECT_TRUE(screen.drop(2, QPoint(10, row5.top() + 1)));
    EXPECT_EQ(screen.names, (QStringList{"main", "fan", "fans", "volt", "temp", "amps", "power"}));
    // For each new row, the old row whose cell it should now show.
    const QList<int> order{0, 1, 3, 4, 2, 5, 6};
    for (int row = 0; row < 7; ++row) {
        EXPECT_EQ(screen.cellAt(row), cells[order[row]]) << row;
        // Every row view must also have moved to its row's new rectangle.
        EXPECT_EQ(screen.table->rowViewAtRow(row, false)->geometry(), screen.table->rectOfRow(row)) << row;
    }
    EXPECT_EQ(screen.table->selectedRow(), 2) << "the selection stays with its row";

    // Above rows 0 and 1 is refused; onto a row falls back to its nearer edge.
    EXPECT_FALSE(screen.drop(4, QPoint(10, screen.table->rectOfRow(1).top() + 1)));
    EXPECT_EQ(screen.table->dropTargetAt(screen.centreOf(5)), std::make_pair(5, NSTableViewDropOn));
    // Two pixels above row 5's centre is nearer its top edge: the refused drop on row 5 becomes a
    // drop above it, and row 6 moves to 5.
    EXPECT_TRUE(screen.drop(6, screen.centreOf(5) - QPoint(0, 2)));
    EXPECT_EQ(screen.names, (QStringList{"main", "fan", "fans", "volt", "temp", "power", "amps"}));
}

// Categories with their sensors, as the file-logging outline shows them.
struct Tree : NSOutlineViewDataSource, NSOutlineViewDelegate {
    // Children are held by value, so the item pointers handed out stay valid only while no vector
    // is resized.
    struct Node {
        QString name;
        std::vector<Node> children;
    };
    std::vector<Node> roots{{"temp", {{"cpu", {}}, {"gpu", {}}}}, {"volt", {}}, {"fan", {{"left", {}}}}};
    int numberOfChildrenOfItem(NSOutlineView*, void* item) override
    {
        // A null item stands for the invisible root, whose children are the top-level nodes.
        return int(item ? static_cast<Node*>(item)->children.size() : roots.size());
    }
    void* child(NSOutlineView*, int index, void* item) override
    {
        return item ? &static_cast<Node*>(item)->children[index] : &roots[index];
    }
    bool isItemExpandable(NSOutlineView*, void* item) override { return !static_cast<Node*>(item)->children.empty(); }
    QWidget* viewForTableColumn(NSOutlineView*, NSTableColumn*, void* item) override
    {
        // A new label on each call, with no reuse.
        return new QLabel(static_cast<Node*>(item)->name);
    }
};

TEST(OutlineView, ExpandingTheRootOpensEveryItemWithChildren)
{
    Tree tree;
    NSOutlineView outline;
    outline.setDataSource(&tree);
    outline.setDelegate(&tree);
    outline.resize(200, 300);
    outline.show();
    outline.reloadData();
    // Collapsed, only the three roots are rows.
    EXPECT_EQ(outline.numberOfRows(), 3);

    // Expanding the root with children opens every level: 3 roots, 2 under "temp", 1 under "fan",
    // 6 rows.
    outline.expandItem(nullptr, true);
    ASSERT_EQ(outline.numberOfRows(), 6);
    QStringList names;
    for (int row = 0; row < 6; ++row)
        names << static_cast<Tree::Node*>(outline.itemAtRow(row))->name;
    EXPECT_EQ(names, (QStringList{"temp", "cpu", "gpu", "volt", "fan", "left"}));
    EXPECT_EQ(outline.levelForRow(1), 1);
    // "left" in row 5 belongs to the third root, "fan".
    EXPECT_EQ(outline.parentForItem(outline.itemAtRow(5)), &tree.roots[2]);
    // Children are indented past their parent's arrow.
    EXPECT_GT(outline.viewAtColumn(0, 1, false)->x(), outline.viewAtColumn(0, 0, false)->x());

    outline.selectRowIndexes({5}, false);
    // Collapsing "fan" hides "left", leaving five rows.
    outline.collapseItem(&tree.roots[2]);
    EXPECT_EQ(outline.numberOfRows(), 5);
    EXPECT_EQ(outline.selectedRow(), -1) << "the selected child is hidden";
}

// A controller that counts its cancels and disappearances and notes at each appearance whether a
// presenter was set.
class SheetScreen : public NSViewController {
public:
    QList<bool> presentedWhenAppearing;
    int disappearances = 0;
    int cancels = 0;
    void cancelOperation() override { ++cancels; }

protected:
    // Its content exists only once it loaded, as a screen made from its interface file.
    void viewDidLoad() override
    {
        auto* layout = new QVBoxLayout(this);
        auto* content = new QLabel(QStringLiteral("content"));
        content->setMinimumSize(420, 260);
        layout->addWidget(content);
    }
    // True when the presenter was set before viewWillAppear ran.
    void viewWillAppear() override { presentedWhenAppearing << (presentingViewController() != nullptr); }
    void viewWillDisappear() override { ++disappearances; }
};

TEST(Sheet, IsWindowModalAtTheTopCentreAndKnowsItsPresenterWhileShown)
{
    NSViewController window;
    window.setGeometry(100, 100, 600, 400);
    window.show();
    SheetScreen sheet;
    // A minimum smaller than the loaded content, so the sheet's size must come from that content.
    sheet.setMinimumSize(200, 100);

    window.presentViewControllerAsSheet(&sheet);
    EXPECT_EQ(sheet.presentingViewController(), &window);
    EXPECT_EQ(window.presentedViewController(), &sheet);
    EXPECT_EQ(sheet.presentedWhenAppearing, QList<bool>{true});
    // The sheet is shown inside a QDialog, which is its window while presented.
    auto* dialog = qobject_cast<QDialog*>(sheet.window());
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
    // Sized from its loaded content and placed from the first presentation on.
    const QSize size = dialog->size();
    EXPECT_EQ(size, dialog->sizeHint());
    EXPECT_GE(size.width(), 420);
    EXPECT_GE(size.height(), 260);
    // Within one pixel, since halving an odd width can round either way.
    EXPECT_NEAR(dialog->frameGeometry().center().x(), window.geometry().center().x(), 1);
    EXPECT_EQ(dialog->frameGeometry().y(), window.geometry().y());
    // Escape asks the controller to cancel; only the controller closes the sheet.
    QTest::keyClick(dialog, Qt::Key_Escape);
    EXPECT_EQ(sheet.cancels, 1);
    EXPECT_TRUE(dialog->isVisible());

    // Dismissing from the sheet itself clears the presenter and runs viewWillDisappear once.
    sheet.dismissController();
    EXPECT_EQ(sheet.presentingViewController(), nullptr);
    EXPECT_EQ(sheet.disappearances, 1);
    EXPECT_EQ(sheet.parentWidget(), nullptr) << "back with its owner";
    EXPECT_FALSE(sheet.isVisible());

    // The same controller can be presented again.
    window.presentViewControllerAsSheet(&sheet);
    EXPECT_EQ(sheet.presentedWhenAppearing, (QList<bool>{true, true}));
    EXPECT_EQ(sheet.window()->size(), size);
    EXPECT_NEAR(sheet.window()->frameGeometry().center().x(), window.geometry().center().x(), 1);
    // Dismissal also works from the presenting side.
    window.dismissViewController(&sheet);

    // By default Escape dismisses the sheet.
    NSViewController plain;
    plain.setMinimumSize(200, 100);
    window.presentViewControllerAsSheet(&plain);
    QTest::keyClick(plain.window(), Qt::Key_Escape);
    EXPECT_EQ(window.presentedViewController(), nullptr);
}

TEST(Alert, TheHookAnswersWithoutBlockingAndOnScreenReturnPressesTheDefault)
{
    // The next runModal is answered with this value without showing anything.
    NSAlert::setNextAnswerForTesting(NSAlertSecondButtonReturn);
    EXPECT_TRUE(NSAlert::hasPendingAnswerForTesting());
    NSAlert alert;
    alert.setMessageText("Too many notification items");
    alert.setAlertStyle(NSAlertStyleInformational);
    alert.addButtonWithTitle("OK");
    alert.addButtonWithTitle("Cancel");
    EXPECT_EQ(alert.runModal(), NSAlertSecondButtonReturn);
    EXPECT_FALSE(NSAlert::hasPendingAnswerForTesting());
    // The record of what was asked can be taken once; a second take is empty.
    const auto asked = NSAlert::takeAskedForTesting();
    ASSERT_TRUE(asked);
    EXPECT_EQ(asked->messageText, "Too many notification items");
    EXPECT_EQ(asked->style, NSAlertStyleInformational);
    EXPECT_EQ(asked->buttons, (QStringList{"OK", "Cancel"}));
    EXPECT_FALSE(NSAlert::takeAskedForTesting());

    // On screen, Return presses the default button also after the focus moved to another.
    QString focused;
    bool closedByReturn = false;
    // Timer turns spent waiting: 500 turns at 10 ms is about five seconds.
    int ticks = 0;
    QTimer press;
    QObject::connect(&press, &QTimer::timeout, [&] {
        // The timer fires inside runModal's own modal loop, where the message box is the active
        // modal widget.
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        // Given a few seconds to become the active window.
        if (QApplication::activeWindow() != box && ++ticks < 500) {
            box->activateWindow();
            return;
        }
        press.stop();
        // The focus is moved to Cancel so Return must go to the default button and not the focused
        // one.
        for (QPushButton* button : box->findChildren<QPushButton*>())
            if (button->text() == "Cancel")
                button->setFocus(Qt::TabFocusReason);
        auto* button = qobject_cast<QPushButton*>(QApplication::focusWidget());
        if (button) {
            focused = button->text();
            QTest::keyClick(button, Qt::Key_Return);
        }
        closedByReturn = !box->isVisible();
        // Closing the box if Return did not, so runModal returns and the test cannot hang.
        if (!closedByReturn)
            box->reject();
    });
    press.start(10);
    // The first button, "OK", is the default, though "Cancel" held the focus.
    EXPECT_EQ(alert.runModal(), NSAlertFirstButtonReturn);
    EXPECT_EQ(focused, "Cancel");
    EXPECT_TRUE(closedByReturn);
}

TEST(Storyboard, MakesScreensThatKnowItAndCellsWithTheirIdentifier)
{
    NSStoryboard storyboard("Main");
    storyboard.registerController("settingsViewController", [] { return new NSViewController; });
    storyboard.registerView("sensorCellIdentifier", [] { return new NSTableCellView; });
    // The controller is built by the registered factory and told which storyboard made it.
    std::unique_ptr<NSViewController> screen(storyboard.instantiateControllerWithIdentifier("settingsViewController"));
    ASSERT_TRUE(screen);
    EXPECT_EQ(screen->storyboard(), &storyboard);
    std::unique_ptr<QWidget> cell(storyboard.instantiateViewWithIdentifier("sensorCellIdentifier"));
    // A view made from the storyboard carries the identifier it was made under.
    EXPECT_EQ(qobject_cast<NSTableCellView*>(cell.get())->identifier(), "sensorCellIdentifier");
    // An unregistered identifier gives nullptr.
    EXPECT_EQ(storyboard.instantiateControllerWithIdentifier("missing"), nullptr);
}

// The colour at a point of a selected row painted on white.
QColor paintedAt(KLTableRowView& row, QPoint at)
{
    // Filled white so a translucent selection shows as a blend over white.
    QImage image(row.size(), QImage::Format_ARGB32);
    image.fill(Qt::white);
    // Only the row's own painting and its children are drawn onto the white image.
    row.render(&image, {}, {}, QWidget::DrawChildren);
    return image.pixelColor(at);
}

TEST(KLTableRowView, SelectionIsAnInsetRoundedTintOrFullWidthInDetailMode)
{
    KLTableRowView row;
    row.resize(200, 30);
    row.setSelected(true);
    EXPECT_EQ(row.interiorBackgroundStyle(), NSBackgroundStyleNormal);
    // The selection is inset 10 px on each side and 2.5 px top and bottom: 200 by 30 becomes 180
    // by 25.
    EXPECT_EQ(KLTableRowView::selectionRect(QRectF(0, 0, 200, 30), false), QRectF(10, 2.5, 180, 25));

    // Light: black at 0.1 over white inside the inset, nothing in the margin.
    EXPECT_NEAR(paintedAt(row, {100, 15}).red(), 230, 1);
    EXPECT_EQ(paintedAt(row, {5, 15}), QColor(Qt::white));
    EXPECT_EQ(paintedAt(row, {100, 1}), QColor(Qt::white));

    row.setDetailMode(true);
    // In detail mode the tint reaches the corner; 217 is about 255 × 0.85, a darker tint of about
    // 0.15.
    EXPECT_NEAR(paintedAt(row, {1, 1}).red(), 217, 1);
    NSAppearance::forceDarkModeForTesting(true);
    EXPECT_EQ(KLTableRowView::selectionColor(true), QColor::fromRgbF(1, 1, 1, 0.15f));
    // A tint that shows on a dark sidebar too.
    EXPECT_EQ(KLTableRowView::selectionColor(false), QColor::fromRgbF(1, 1, 1, 0.12f));
    // nullopt returns to the system's own appearance, so later tests are not left in dark mode.
    NSAppearance::forceDarkModeForTesting(std::nullopt);

    // With no highlight style nothing is painted, even though the row is still selected.
    row.setSelectionHighlightStyle(NSTableViewSelectionHighlightStyleNone);
    EXPECT_EQ(paintedAt(row, {100, 15}), QColor(Qt::white));
}

TEST(NSTableRowView, PlainSelectedRowEmphasizesItsTexts)
{
    ListScreen screen;
    screen.show();
    // The delegate is swapped for one that only supplies cells, leaving row views and selection
    // rules to the table's defaults.
    screen.table->setDelegate(nullptr);
    struct Plain : NSTableViewDelegate {
        QWidget* viewForTableColumn(NSTableView* table, NSTableColumn*, int) override
        {
            // Made from the screen's storyboard factory under the "nameCell" identifier.
            return table->makeViewWithIdentifier("nameCell");
        }
    } plain;
    screen.table->setDelegate(&plain);
    screen.table->reloadData();
    screen.table->selectRowIndexes({1}, false);
    auto* cell = qobject_cast<NSTableCellView*>(screen.table->viewAtColumn(0, 1, false));
    EXPECT_EQ(cell->backgroundStyle(), NSBackgroundStyleEmphasized);
    // Selected, the cell's text takes the highlighted-text colour.
    EXPECT_EQ(cell->palette().color(QPalette::WindowText), cell->palette().color(QPalette::HighlightedText));
    screen.table->selectRowIndexes({2}, false);
    // Once the selection moves on, row 1's cell has its normal text colour again.
    EXPECT_NE(cell->palette().color(QPalette::WindowText), cell->palette().color(QPalette::HighlightedText));
    screen.table->deselectAll();
    EXPECT_EQ(cell->backgroundStyle(), NSBackgroundStyleNormal);
}

}  // namespace
