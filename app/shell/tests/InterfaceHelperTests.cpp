/*
 * Tests the interface helpers: saved frames, view switching, menus, stored fonts and colors,
 * alerts, the bottom bar, table clicks, cell geometry and decorative views. The tests build real
 * widgets, call a helper and read the result back from the widget, so a QApplication must exist
 * before they run. Mouse and hover events are sent straight to the widget, which handles them
 * before sendEvent() returns. Some state outlives a test, such as the user defaults and the
 * application name.
 */
#include <QMainWindow>
#include <QMouseEvent>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTest>
#include <QToolBar>
#include <gtest/gtest.h>

#include "app/shell/TWAlerts.h"
#include "app/shell/TWBottomBar.h"
#include "app/shell/TWCells.h"
#include "app/shell/TWDecorativeViews.h"
#include "app/shell/TWFontsAndColors.h"
#include "app/shell/TWTableView.h"
#include "app/shell/TWWindowAdditions.h"
#include "platform/TWLog.h"
#include "platform/TWUserDefaults.h"

namespace {

// A frame is saved as four numbers: x, y, width and height.
TEST(SavedFrames, RoundTripAndRefuseOtherCounts) {
    QWidget view;
    view.setGeometry(3, 4, 250, 120);
    EXPECT_EQ(TWWindowAdditions::stringWithSavedFrame(&view), QStringLiteral("3 4 250 120"));
    QWidget other;
    other.setGeometry(9, 9, 10, 10);
    EXPECT_TRUE(TWWindowAdditions::setFrameFromString(&other, QStringLiteral("3 4 250 120")));
    // Only the size comes back: the saved position 3,4 is not applied, and the old position 9,9 is
    // not kept either.
    EXPECT_EQ(other.geometry(), QRect(0, 0, 250, 120));
    // The capture has to exist before the call whose message it should hold.
    TWLogCapture log;
    EXPECT_FALSE(TWWindowAdditions::setFrameFromString(&other, QStringLiteral("1 2 3")));
    EXPECT_EQ(other.geometry(), QRect(0, 0, 250, 120));
    EXPECT_TRUE(log.contains(QStringLiteral("count of bounds array != 4, aborting...")));
    // Fractions are kept here, unlike in a widget's geometry. A wrong count gives 0 by 0, which is
    // not the same as a default QSizeF of -1 by -1.
    EXPECT_EQ(TWWindowAdditions::sizeForStringWithSavedFrame(QStringLiteral("0 0 12.5 7")), QSizeF(12.5, 7));
    EXPECT_EQ(TWWindowAdditions::sizeForStringWithSavedFrame(QStringLiteral("0 0 12")), QSizeF(0, 0));
}

TEST(SwitchView, InstallsRetitlesAndSizesTheWindow) {
    QMainWindow window;
    auto* bar = window.addToolBar(QStringLiteral("bar"));
    // The action gives the toolbar some content, and the window is shown so that the toolbar takes
    // up height.
    bar->addAction(QStringLiteral("One"));
    window.show();
    auto* first = new QWidget;
    first->resize(300, 200);
    TWWindowAdditions::switchView(&window, first, QStringLiteral("First"));
    EXPECT_EQ(window.centralWidget(), first);
    EXPECT_EQ(window.windowTitle(), QStringLiteral("First"));
    EXPECT_GT(TWWindowAdditions::toolbarHeight(&window), 0);
    // The window grows by the toolbar so that the view keeps its own size: with a toolbar 30 high,
    // a view of 300 by 200 needs a window of 300 by 230.
    EXPECT_EQ(window.size(), QSize(300, 200 + TWWindowAdditions::toolbarHeight(&window)));
    auto second = std::make_unique<QWidget>();
    second->resize(400, 150);
    // QMainWindow deletes the old central widget when it is simply replaced, so the switch has to
    // take the first view out beforehand. The test then owns that view and deletes it itself.
    TWWindowAdditions::switchView(&window, second.get(), {});
    EXPECT_EQ(window.windowTitle(), QStringLiteral("First")); // no title given
    EXPECT_EQ(first->parent(), nullptr);                       // kept for its owner, not deleted
    delete first;
    TWWindowAdditions::switchView(&window, second.get(), QStringLiteral("Again")); // already there: nothing
    EXPECT_EQ(window.windowTitle(), QStringLiteral("First"));
    // Takes the view out of the window again, as the unique_ptr owns it.
    window.takeCentralWidget();
    bar->hide();
    EXPECT_EQ(TWWindowAdditions::toolbarHeight(&window), 0);
}

// The new list replaces the whole menu, a null entry becomes a separator, and a hidden item is
// made visible and logged. The logged index counts separators, which puts b at 2.
TEST(MenuItems, ReplacedInOrderWithHiddenItemsShown) {
    QMenu menu;
    menu.addAction(QStringLiteral("old"));
    QAction a(QStringLiteral("a")), b(QStringLiteral("b"));
    b.setVisible(false);
    TWLogCapture log;
    TWWindowAdditions::setItemArray(&menu, {&a, nullptr, &b});
    ASSERT_EQ(menu.actions().size(), 3);
    EXPECT_EQ(menu.actions()[0], &a);
    EXPECT_TRUE(menu.actions()[1]->isSeparator());
    EXPECT_EQ(menu.actions()[2], &b);
    EXPECT_TRUE(b.isVisible());
    EXPECT_TRUE(log.contains(QStringLiteral("itemAtIndex 2 is hidden!")));
    // Both items live on the stack and b is used again, so clearing the menu must not delete items
    // it does not own.
    TWWindowAdditions::setItemArray(&menu, {&b});
    ASSERT_EQ(menu.actions().size(), 1);
    EXPECT_EQ(menu.actions()[0], &b);
}

// The first entry becomes the text of the button and stays out of its menu, so four entries leave
// three actions: Extract, a separator and Reveal.
TEST(MenuItems, APullDownShowsItsFirstItemAsTitle) {
    QToolButton button;
    QAction title(QStringLiteral("Action")), extract(QStringLiteral("Extract")), reveal(QStringLiteral("Reveal"));
    TWWindowAdditions::setItemArray(&button, {&title, &extract, nullptr, &reveal});
    EXPECT_EQ(button.text(), QStringLiteral("Action"));
    ASSERT_NE(button.menu(), nullptr);
    ASSERT_EQ(button.menu()->actions().size(), 3);
    EXPECT_EQ(button.menu()->actions()[0], &extract);
    EXPECT_FALSE(button.menu()->actions().contains(&title));
}

// Fonts and colors share one set of keys in the user defaults. Reading a key as the wrong kind
// gives no value instead of a default, just like a missing key or a plain string.
TEST(FontsAndColors, StoredByKeyAndRefusedWhenOfAnotherKind) {
    QFont font(QStringLiteral("DejaVu Sans"), 13);
    font.setBold(true);
    TWFontsAndColors::setFont(font, QStringLiteral("TestFont"));
    const auto read = TWFontsAndColors::fontForKey(QStringLiteral("TestFont"));
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->family(), QStringLiteral("DejaVu Sans"));
    EXPECT_TRUE(read->bold());
    TWFontsAndColors::setColor(QColor(255, 128, 0), QStringLiteral("TestColor"));
    EXPECT_EQ(TWFontsAndColors::colorForKey(QStringLiteral("TestColor")), QColor(255, 128, 0));
    EXPECT_FALSE(TWFontsAndColors::fontForKey(QStringLiteral("TestColor")).has_value());
    EXPECT_FALSE(TWFontsAndColors::colorForKey(QStringLiteral("TestFont")).has_value());
    TWUserDefaults::standardUserDefaults().setObject(QStringLiteral("plain"), QStringLiteral("TestPlain"));
    EXPECT_FALSE(TWFontsAndColors::colorForKey(QStringLiteral("TestPlain")).has_value());
    EXPECT_FALSE(TWFontsAndColors::fontForKey(QStringLiteral("Missing")).has_value());
}

TEST(FontsAndColors, WebForms) {
    EXPECT_EQ(TWFontsAndColors::hexValue(QColor(255, 128, 0)), QStringLiteral("#ff8000"));
    EXPECT_EQ(TWFontsAndColors::hexValue(QColor(200, 100, 50)), QStringLiteral("#c86432")); // truncated, not rounded
    // An invalid color has no web form, so the text is empty instead of black.
    EXPECT_EQ(TWFontsAndColors::hexValue(QColor()), QString());
    QFont font(QStringLiteral("Serifa"));
    // Each property starts with a line break, and weight and style are written only when they
    // differ from normal.
    EXPECT_EQ(TWFontsAndColors::cssRepresentation(font), QStringLiteral("\nfont-family: \"Serifa\", serif;"));
    font.setBold(true);
    font.setItalic(true);
    EXPECT_EQ(TWFontsAndColors::cssRepresentation(font),
              QStringLiteral("\nfont-family: \"Serifa\", serif;\nfont-weight: bold;\nfont-style: italic;"));
    // Both setters are cleared to leave the font without a family, which yields no CSS at all.
    QFont nameless;
    nameless.setFamilies({});
    nameless.setFamily(QString());
    EXPECT_EQ(TWFontsAndColors::cssRepresentation(nameless), QString());
}

TEST(Alerts, ButtonsInOrderAndTheFailedInterfaceText) {
    // A null title leaves its button out, so three titles make two buttons, and the first is the
    // default.
    auto alert = TWAlerts::alertWithMessageText(QStringLiteral("M"), QStringLiteral("I"), QStringLiteral("One"),
                                                QString(), QStringLiteral("Three"));
    EXPECT_EQ(alert->text(), QStringLiteral("M"));
    EXPECT_EQ(alert->informativeText(), QStringLiteral("I"));
    ASSERT_EQ(alert->buttons().size(), 2);
    EXPECT_EQ(alert->defaultButton()->text(), QStringLiteral("One"));
    // The message starts with the application name, which has to be set first and stays set for
    // the whole process.
    QCoreApplication::setApplicationName(QStringLiteral("Source Tarnwick"));
    EXPECT_EQ(TWAlerts::runFailedNibLoadAlert(QStringLiteral("TWPrefs"), false),
              QStringLiteral("Source Tarnwick encountered an error while trying to load the \"TWPrefs\" user interface file."));
    // The panel is built but not run, so its settings can be read without waiting for a user.
    auto panel = TWAlerts::openPanelWithTitle(QStringLiteral("Open"), {}, QStringLiteral("Choose"), true, false);
    EXPECT_EQ(panel->windowTitle(), QStringLiteral("Open"));
    EXPECT_EQ(panel->fileMode(), QFileDialog::ExistingFiles);
    EXPECT_EQ(panel->labelText(QFileDialog::Accept), QStringLiteral("Choose"));
}

// With a selection the text reads "n of total selected"; without one it gives the total, and only
// exactly one takes the singular "item". Counts are grouped, as in 1,200, and 1500000 free bytes
// read "1.5 MB" because the unit is 1000.
TEST(BottomBar, CountsSelectionTotalAndFreeSpace) {
    TWBottomBar bar; // its formatter follows the system's decimal units
    struct Row {
        qsizetype selected;
        quint64 total;
        quint64 free;
        const char* expected;
    } rows[] = {
        {1, 12, 1500000, "1 of 12 selected, 1.5 MB available"},
        {3, 1200, 1000, "3 of 1,200 selected, 1 KB available"},
        {0, 1, 0, "1 item, Zero KB available"},
        {0, 5, 2000, "5 items, 2 KB available"},
        {0, 0, 2000, "0 items, 2 KB available"},
    };
    for (const Row& row : rows) {
        bar.setSelectedIndexes(row.selected, row.total, row.free);
        EXPECT_EQ(bar.text().toStdString(), row.expected);
    }
}

// Joins a model and a reveal target in one object, so the table can be given the target either as
// its model or as its delegate. The counter shows which of them was called.
class RevealModel : public QStandardItemModel, public TWRevealTarget {
public:
    using QStandardItemModel::QStandardItemModel;
    void revealInFinder() override { ++reveals; }
    int reveals = 0;
};

TEST(TableView, RightClickSelectsTheRowUnderThePointer) {
    RevealModel model(6, 2);
    TWTableView table;
    table.setModel(&model);
    table.resize(300, 300);
    table.show();
    // Rows 0, 2 and 4 start selected, leaving row 3 as an unselected one between them.
    for (int row : {0, 2, 4}) table.selectionModel()->select(model.index(row, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    // Positions from visualRect() are relative to the viewport, so the press goes there and not to
    // the table itself.
    auto rightClick = [&](const QPoint& at) {
        QMouseEvent press(QEvent::MouseButtonPress, at, table.viewport()->mapToGlobal(at), Qt::RightButton,
                          Qt::RightButton, Qt::NoModifier);
        QCoreApplication::sendEvent(table.viewport(), &press);
    };
    rightClick(table.visualRect(model.index(2, 1)).center()); // a selected row: selection stays
    EXPECT_EQ(table.selectionModel()->selectedRows().size(), 3);
    // Row 3 was not selected, so it replaces the three selected rows instead of joining them.
    rightClick(table.visualRect(model.index(3, 1)).center());
    ASSERT_EQ(table.selectionModel()->selectedRows().size(), 1);
    EXPECT_EQ(table.selectionModel()->selectedRows().first().row(), 3);
    // The table is tall enough for its six rows to end above this point; a click on the empty area
    // clears the selection.
    rightClick(QPoint(5, table.viewport()->height() - 3)); // below the rows
    EXPECT_FALSE(table.selectionModel()->hasSelection());
    EXPECT_TRUE(table.canRevealInFinder());
    table.revealAction()->trigger();
    EXPECT_EQ(model.reveals, 1);
    QStandardItemModel plain(2, 2);
    table.setModel(&plain);
    EXPECT_FALSE(table.canRevealInFinder());
    // The plain model cannot reveal anything, yet a delegate that can is enough to enable the
    // command and receives the call.
    RevealModel delegate;
    table.setDelegateObject(&delegate);
    EXPECT_TRUE(table.canRevealInFinder());
    table.revealInFinder();
    EXPECT_EQ(delegate.reveals, 1);
}

// The icon is 16 wide and starts 16 from the left. Centered in a frame of height 22 it moves down
// by (22 - 16) / 2 = 3, from 10 to 13; uncentered it sits one pixel above the top of the same
// frame.
TEST(Cells, IconAndTextPlaces) {
    TWTextFieldCell cell;
    struct Row {
        QRect frame;
        bool center;
        QPoint icon;
    } rows[] = {
        {QRect(0, 0, 200, 18), false, QPoint(16, 0)},
        {QRect(0, 10, 200, 17), false, QPoint(16, 10)},
        {QRect(0, 10, 200, 22), false, QPoint(16, 9)},
        {QRect(0, 10, 200, 22), true, QPoint(16, 13)},
    };
    for (const Row& row : rows) {
        cell.setCenterImageVertically(row.center);
        EXPECT_EQ(cell.iconOrigin(row.frame, 16), row.icon);
    }
    const QRect frame(0, 0, 200, 18);
    // Text is inset by 15 on both sides, so 200 leaves 170. A 16 wide icon shifts left-aligned
    // text by 23 and right-aligned text by 8; the width shrinks by the same amount, which holds
    // the right edge at 185.
    EXPECT_EQ(cell.textRect(frame, false, Qt::AlignLeft, 0), QRect(15, 0, 170, 18));
    EXPECT_EQ(cell.textRect(frame, true, Qt::AlignLeft, 16), QRect(38, 0, 147, 18));
    EXPECT_EQ(cell.textRect(frame, true, Qt::AlignRight, 16), QRect(23, 0, 162, 18));
    const QRect bounds(0, 0, 100, 20);
    // The image is 6 from the left and centered: (20 - 16) / 2 = 2. The title starts 4 after it,
    // at 6 + 16 + 4 = 26, and takes the remaining 74.
    EXPECT_EQ(TWImageTextCell::imageRect(bounds, QSize(16, 16)), QRect(6, 2, 16, 16));
    EXPECT_EQ(TWImageTextCell::titleRect(bounds, QSize(16, 16)), QRect(26, 0, 74, 20));
}

} // namespace

namespace {

// Records the calls in one list, so that their order is tested along with their number.
class RolloverDelegate : public TWRolloverButtonDelegate {
public:
    void mouseDidEnterRolloverButton(TWRolloverButton*) override { events << QStringLiteral("enter"); }
    void mouseDidExitRolloverButton(TWRolloverButton*) override { events << QStringLiteral("exit"); }
    QStringList events;
};

TEST(DecorativeViews, RolloverButtonTellsItsDelegateAndSwapsItsImage) {
    TWRolloverButton button;
    RolloverDelegate delegate;
    button.setDelegate(&delegate);
    button.show();
    // The pointer is not really moved; a hand-made enter event stands for it, and the matching
    // leave event must restore the first image.
    QEnterEvent enter(QPointF(4, 4), QPointF(4, 4), QPointF(4, 4));
    QCoreApplication::sendEvent(&button, &enter);
    EXPECT_EQ(button.imageName(), QStringLiteral("cancelRoll"));
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(&button, &leave);
    EXPECT_EQ(button.imageName(), QStringLiteral("cancel"));
    EXPECT_EQ(delegate.events, (QStringList{QStringLiteral("enter"), QStringLiteral("exit")}));
}

TEST(DecorativeViews, MetalBevelDrawsItsLinesOnlyWithABackground) {
    TWMetalBevelView view;
    view.resize(20, 10);
    // Each call renders the view again, so a changed setting shows without waiting for a repaint.
    auto pixelAt = [&](int y) { return view.grab().toImage().pixelColor(5, y); };
    EXPECT_EQ(pixelAt(0), QColor(Qt::white));
    view.setDrawsBackground(true);
    // In a view 10 high the lines are the first and last pixel rows, 0 and 9; row 5 between them
    // stays white.
    EXPECT_EQ(pixelAt(0), QColor(81, 81, 81));
    EXPECT_EQ(pixelAt(9), QColor(81, 81, 81));
    EXPECT_EQ(pixelAt(5), QColor(Qt::white));
}

} // namespace
