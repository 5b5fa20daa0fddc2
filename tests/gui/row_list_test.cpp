/*
 * Tests how ConfigManager adds TableItem rows to the scroll area that RowArea provides, the global
 * ItemLists vector and its itemlist_lock, lookup by id, the theme walk, collecting transport
 * ports, and choosing a free port. It also tests a TableItem on its own, and initconfig failing
 * when USER or HOME is missing. Each RowList test gets a ManagerHome for user "alice" and a
 * RowArea, and asserts initconfig in SetUp before any row is added.
 */
#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "ConfigManager.h"
#include "LocalPorts.h"
#include "Logger.h"
#include "ManagerHome.h"
#include "TableItem.h"
#include "TestSupport.h"

using testsupport::LogTail;
using testsupport::ManagerHome;
using testsupport::RowArea;

namespace {

class RowList : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(manager->initconfig()); }

    TableItem* addRow(const std::string& user, const std::string& host, int transport = 8080) {
        // The id passed is user@host, and transport defaults to 8080, so rows differ only where a
        // test asks.
        return manager->Add_Table_Item(user + "@" + host, new ConnectNode(user, host, transport));
    }
    int countLines(const LogTail& tail, const std::string& text) {
        int count = 0;
        // Each matching line adds 1 (a bool converted to int), so repeated log lines are counted,
        // not just detected.
        for (const std::string& line : tail.lines()) count += line.find(text) != std::string::npos;
        return count;
    }

    ManagerHome home{"alice"};
    RowArea area;
    // Members are initialised in declaration order, so home must be declared before manager, which
    // is read from it.
    ConfigManager* manager = home.manager();
};

std::string labelOf(Fl_Widget* widget) { return widget->label() ? widget->label() : ""; }
std::string tooltipOf(Fl_Widget* widget) { return widget->tooltip() ? widget->tooltip() : ""; }

}  // namespace

TEST_F(RowList, RowsStackBelowTheHeaderInsideTheScroll) {
    Fl_Group elsewhere(0, 0, 10, 10);  // rows are made inside whatever group is current
    for (int n = 0; n < 3; ++n) ASSERT_NE(addRow("u" + std::to_string(n), "h"), nullptr);
    // Any row left as a child here would show up in the children count checked at the end of the
    // test.
    elsewhere.end();
    ASSERT_EQ(ItemLists.size(), 3u);
    for (int n = 0; n < 3; ++n) {
        TableItem* row = ItemLists[static_cast<size_t>(n)];
        EXPECT_EQ(row->parent(), area.scroll);
        EXPECT_EQ(row->x(), 51);
        // 37 is the area's top, as passed to SetScrollArea, 40 the header below it, and 30 each
        // row's height. For example, row n=2 starts at y 137.
        EXPECT_EQ(row->y(), 37 + 40 + 30 * n);
        EXPECT_EQ(row->w(), 917);
        EXPECT_EQ(row->h(), 30);
    }
    EXPECT_EQ(elsewhere.children(), 0);
}

TEST_F(RowList, TheNineteenthRowSwitchesToTheVerticalBarOnly) {
    area.window->show();
    LogTail tail;
    for (int n = 0; n < 18; ++n) addRow("u" + std::to_string(n), "h");
    EXPECT_EQ(area.scroll->type(), Fl_Scroll::BOTH);
    // Up to 18 rows, the scroll keeps both bars and logs nothing.
    EXPECT_EQ(countLines(tail, "[LOG_LEVEL_ERROR] FL_Scroll set VERTICAL"), 0);
    addRow("u18", "h");
    addRow("u19", "h");
    EXPECT_EQ(area.scroll->type(), Fl_Scroll::VERTICAL);
    // The 19th and 20th additions each log the switch, so 2 lines show that it is logged on every
    // addition from the 19th on.
    EXPECT_EQ(countLines(tail, "[LOG_LEVEL_ERROR] FL_Scroll set VERTICAL"), 2);
    // Waiting lets the scroll lay itself out and decide which bars to show before they are
    // checked.
    for (int i = 0; i < 20; ++i) Fl::wait(0.01);
    // The vertical bar narrows the area below the rows' width; no horizontal bar may follow.
    EXPECT_TRUE(area.scroll->scrollbar.visible());
    EXPECT_FALSE(area.scroll->hscrollbar.visible());
}

TEST_F(RowList, RefusedAdditionsLeaveTheListAlone) {
    LogTail tail;
    EXPECT_EQ(manager->Add_Table_Item("", new ConnectNode("bob", "h", 8080)), nullptr);
    EXPECT_EQ(manager->Add_Table_Item("bob@h", nullptr), nullptr);
    // An empty id and a null node are each refused, with one log line apiece.
    EXPECT_EQ(countLines(tail, "[LOG_LEVEL_ERROR] AddTableitem error ,node or id null "), 2);
    // With the scroll area set to null, a well-formed addition is also refused and its id is
    // logged.
    manager->SetScrollArea(51, 37, nullptr);
    EXPECT_EQ(manager->Add_Table_Item("bob@h", new ConnectNode("bob", "h", 8080)), nullptr);
    EXPECT_EQ(countLines(tail, "[LOG_LEVEL_ERROR] AddTableitem error :bob@h"), 1);
    EXPECT_TRUE(ItemLists.empty());
    EXPECT_EQ(area.scroll->children(), 2);  // only its two scroll bars
}

TEST_F(RowList, TheRowTakesItsIdFromTheRecord) {
    TableItem* row = manager->Add_Table_Item("anything", new ConnectNode("bob", "h.example", 8080));
    ASSERT_NE(row, nullptr);
    // The id comes from the node's user and host; the string passed to Add_Table_Item is not kept.
    EXPECT_EQ(row->getid(), "bob@h.example");
    EXPECT_EQ(manager->Find_Item("anything"), nullptr);
}

TEST_F(RowList, FindReturnsTheFirstOfEqualIds) {
    addRow("carol", "x");
    // Duplicate ids are accepted. The "carol" row ahead shows the search is by id, not by
    // position.
    TableItem* first = addRow("bob", "h");
    TableItem* second = addRow("bob", "h");
    ASSERT_NE(second, nullptr);
    pthread_rwlock_rdlock(&itemlist_lock);
    EXPECT_EQ(manager->Find_Item("bob@h"), first);
    EXPECT_EQ(manager->Find_Node("bob@h"), first->getNode());
    // Matching is case-sensitive and exact: "bob@H" and the prefix "bob@" find nothing.
    EXPECT_EQ(manager->Find_Item("bob@H"), nullptr);
    EXPECT_EQ(manager->Find_Node("bob@"), nullptr);
    pthread_rwlock_unlock(&itemlist_lock);
}

TEST_F(RowList, ThemeWalkReachesEveryRow) {
    TableItem* a = addRow("a", "h");
    TableItem* b = addRow("b", "h");
    // The row colour before any change, which redrawtheme is expected to put back on both rows.
    Fl_Color look = a->color();
    a->color(FL_RED);
    b->color(FL_BLUE);
    manager->redrawtheme();
    EXPECT_EQ(a->color(), look);
    EXPECT_EQ(b->color(), look);
    // The walk released the lock.
    EXPECT_EQ(pthread_rwlock_trywrlock(&itemlist_lock), 0);
    pthread_rwlock_unlock(&itemlist_lock);
}

TEST_F(RowList, UsedPortsAreTheRowsNonZeroTransports) {
    addRow("a", "h", 40001);
    addRow("b", "h", 0);
    addRow("c", "h", 40003);
    addRow("d", "h", 40001);
    // Rows with transport 0 are left out; duplicates are kept, in row order.
    EXPECT_EQ(manager->GetUsedTransPort(), (std::vector<int>{40001, 40003, 40001}));
}

TEST_F(RowList, ValidablePortAvoidsEveryRowsPort) {
    addRow("a", "h", 40001);
    addRow("b", "h", 40002);
    // The first four draws are ports rows hold. The fifth, 40003, is the first free one, and the
    // test expects the system check to accept it.
    std::vector<int> draws = {40001, 40002, 40001, 40002, 40003};
    size_t next = 0;
    int port = pickFreePort(manager->GetUsedTransPort(), [&] { return draws[next++]; },
                            ConfigManager::isPortAvailable);
    EXPECT_EQ(port, 40003);
    // These calls use real random draws; none may return a port a row holds.
    for (int i = 0; i < 50; ++i) {
        int chosen = manager->getValidablePort();
        EXPECT_NE(chosen, 40001);
        EXPECT_NE(chosen, 40002);
    }
}

// The draws are free ports that rows hold: the chooser must refuse every one.
TEST_F(RowList, ValidablePortNeverTakesARowsPortWhateverTheDraw) {
    std::vector<int> free;
    // Finds the first three ports from 40001 up that the system reports free. The rows take the
    // first two, and the third stays free.
    for (int port = 40001; free.size() < 3 && port < 40100; ++port)
        if (ConfigManager::isPortAvailable(port)) free.push_back(port);
    ASSERT_EQ(free.size(), 3u);
    addRow("a", "h", free[0]);
    addRow("b", "h", free[1]);
    struct Case {
        const char* name;
        std::vector<int> draws;
        int chosen;
    };
    const Case cases[] = {
        {"only used ports drawn", {free[0], free[1], free[0], free[1], free[0], free[1], free[0], free[1], free[0],
                                   free[1]}, 0},
        {"a free port after nine used", {free[1], free[0], free[1], free[0], free[1], free[0], free[1], free[0],
                                         free[1], free[2]}, free[2]},
        {"a free port first", {free[2]}, free[2]},
    };
    for (const Case& c : cases) {
        size_t next = 0;
        // draws.at throws if the chooser draws more often than the case supplies.
        int port = manager->getValidablePort([&] { return c.draws.at(next++); });
        EXPECT_EQ(port, c.chosen) << c.name;
        // The chooser must stop as soon as it finds a port, and not draw beyond the case's list.
        EXPECT_EQ(next, c.draws.size()) << c.name;
    }
}

TEST(TableItemRow, ShowsUserHostAndState) {
    testsupport::useRowTheme();
    TableItem row(51, 77, 917, 30, "bob", "dev.example");
    EXPECT_EQ(row.getid(), "bob@dev.example");
    EXPECT_EQ(row.getuser(), "bob");
    EXPECT_EQ(row.gethost(), "dev.example");
    EXPECT_EQ(row.getNode(), nullptr);
    // State, user, host, the hidden hover group, and the menu over the whole row.
    ASSERT_EQ(row.children(), 5);
    Fl_Widget* state = row.child(0);
    EXPECT_EQ(labelOf(row.child(1)), "bob");
    EXPECT_EQ(labelOf(row.child(2)), "IP/HostName: dev.example");
    EXPECT_EQ(row.child(3), row.hovergroup);
    EXPECT_FALSE(row.hovergroup->visible());
    // The state button sits 20 pixels right of and 6 below the row's corner (51, 77).
    EXPECT_EQ(state->x(), 71);
    EXPECT_EQ(state->y(), 83);
    EXPECT_EQ(state->w(), 18);
    EXPECT_EQ(tooltipOf(state), "未连接");

    const std::pair<const char*, const char*> steps[] = {
        {"SUCCESS", "连接成功"}, {"success", "连接成功"}, {"DISCONNECTED", "连接异常"},
        {"", "连接异常"},        {"UNCONNECTED", "未连接"},
    };
    for (const auto& [word, tooltip] : steps) {
        row.update_statbutton(word);
        EXPECT_EQ(tooltipOf(state), tooltip) << word;
    }
    ConnectNode record("bob", "dev.example", 8080);
    // The row keeps the pointer it is given, compared here by address.
    row.setNode(&record);
    EXPECT_EQ(row.getNode(), &record);
}

TEST(TableItemRow, LabelsAreCopies) {
    testsupport::useRowTheme();
    std::string user = "bob";
    std::string host = "h";
    TableItem row(0, 0, 917, 30, user, host);
    // Changing the strings after construction must leave the labels as they were.
    user = "mallory";
    host = "x";
    EXPECT_EQ(labelOf(row.child(1)), "bob");
    EXPECT_EQ(labelOf(row.child(2)), "IP/HostName: h");
}

// The message box waits for the user; a timer closes it the way a click would.
TEST(ManagerStart, MissingUserOrHomeShowsTheMessageAndMakesNothing) {
    for (const char* variable : {"USER", "HOME"}) {
        // Each variable gets a fresh home, so the one unset earlier is back for the next round.
        ManagerHome home;
        unsetenv(variable);
        // The timeout lambda captures nothing so that it converts to a plain function pointer. The
        // text it collects therefore lives in a static.
        static std::string shown;
        shown.clear();
        Fl::add_timeout(0.3, [](void*) {
            Fl_Window* box = Fl::first_window();
            if (box == nullptr) return;
            // Joins the non-empty labels of the first window's children with "|", and then hides
            // the window.
            for (int i = 0; i < box->children(); ++i) {
                std::string text = labelOf(box->child(i));
                if (!text.empty()) shown += text + "|";
            }
            box->hide();
        });
        EXPECT_FALSE(home.manager()->initconfig()) << variable;
        EXPECT_NE(shown.find("获取用户名失败|"), std::string::npos) << variable << ": " << shown;
        struct stat info {};
        // A failed start must not create the configuration directory.
        EXPECT_NE(stat(home.configDir().c_str(), &info), 0) << variable;
    }
}
