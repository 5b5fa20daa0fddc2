// The connection page and its rows in a real main window, driven with real events.
#include <gtest/gtest.h>

#include <FL/Fl.H>
#include <FL/Fl_Menu_Window.H>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>

#include "ClientWindow.h"
#include "Confirm_Window.h"
#include "DialogDriver.h"
#include "EventPipes.h"
#include "FileSizeLimit.h"
#include "GuiEvents.h"
#include "ManagedDisplay.h"
#include "Passwd_Window.h"
#include "RowOpenClaim.h"
#include "Screenshots.h"
#include "TableItem.h"
#include "TestSupport.h"
#include "Themes.h"
#include "TlsTestServer.h"
#include "Toasts.h"

using namespace testsupport;
using Texts = std::vector<std::string>;

namespace {

// The look test's screenshots take what is on the screen.
auto* const displayEnvironment = testing::AddGlobalTestEnvironment(new OwnDisplayEnvironment);

// An x inside every row, used with rowMiddleY to hover over or press on a row.
constexpr int kRowMiddleX = 400;

int rowMiddleY(TableItem* row) { return row->y() + row->h() / 2; }

// Sets FLTK's event position, both window-relative and on the screen, clears the modifier and
// button state, and delivers FL_MOVE, so hover handling runs as for a real pointer move.
void pointerTo(Fl_Window* window, int x, int y) {
    Fl::e_x = x;
    Fl::e_y = y;
    Fl::e_x_root = window->x() + x;
    Fl::e_y_root = window->y() + y;
    Fl::e_state = 0;
    Fl::handle(FL_MOVE, window);
}

std::string tooltipOf(TableItem* row) { return row->statbutton->tooltip() ? row->statbutton->tooltip() : ""; }

// The step count for the menu timer, which receives no data of its own.
int menuDowns = 0;

// Looks among the open windows for a menu window. If one is found, it presses Down menuDowns
// times, then Enter. If not, it checks again after 0.05 s. The timer is armed before the
// right-button push, so the pick happens while the menu is open; for example, 2 reaches the delete
// item and 0 the open item.
void pickWhenMenuOpen(void*) {
    for (Fl_Window* w = Fl::first_window(); w != nullptr; w = Fl::next_window(w)) {
        if (dynamic_cast<Fl_Menu_Window*>(w) == nullptr) continue;
        for (int i = 0; i < menuDowns; ++i) key(w, FL_Down);
        key(w, FL_Enter);
        return;
    }
    Fl::repeat_timeout(0.05, pickWhenMenuOpen);
}

// Picks the menu item `downs` steps below the first, with the keys, once the menu is open.
void pickMenuItem(int downs) {
    menuDowns = downs;
    Fl::add_timeout(0.1, pickWhenMenuOpen);
}

// Once the password dialog shows, runs duringDialog, then types the
// password and confirms.
struct PasswordThen {
    std::function<void()> duringDialog;
    std::string password;

    // Retries every 0.02 s until a password dialog shows. It then runs duringDialog before
    // answering, and does not re-arm, so it answers only one dialog.
    static void poll(void* data) {
        auto* self = static_cast<PasswordThen*>(data);
        auto* dialog = shownWindow<Passwd_Window>();
        if (dialog == nullptr) {
            Fl::repeat_timeout(0.02, poll, data);
            return;
        }
        self->duringDialog();
        Fl::focus(dialog->passwdinput);
        typeText(dialog, self->password);
        click(dialog->commitbutton);
    }
};

// Cancels, and counts, every password dialog but the one it was given, which
// stays for its own answer (a general answerer would take it for another).
struct SecondPasswordDialogs {
    // The constructor arms the poll and the destructor removes it, so the timer never reaches the
    // object after it is gone from the stack.
    explicit SecondPasswordDialogs(Passwd_Window* first) : first(first) { Fl::add_timeout(0.02, poll, this); }
    ~SecondPasswordDialogs() { Fl::remove_timeout(poll, this); }
    SecondPasswordDialogs(const SecondPasswordDialogs&) = delete;
    SecondPasswordDialogs& operator=(const SecondPasswordDialogs&) = delete;

    // Cancels at most one dialog other than first per tick, then re-arms the poll.
    static void poll(void* data) {
        auto* self = static_cast<SecondPasswordDialogs*>(data);
        for (Fl_Window* window = Fl::first_window(); window; window = Fl::next_window(window)) {
            auto* dialog = dynamic_cast<Passwd_Window*>(window);
            if (dialog == nullptr || dialog == self->first) continue;
            ++self->cancelled;
            click(dialog->cancelbutton);
            break;
        }
        Fl::repeat_timeout(0.02, poll, data);
    }

    Passwd_Window* first;
    int cancelled = 0;
};

// Every test shares the main window. SetUp cancels confirmations left over from earlier tests.
// TearDown removes the rows listed in added, which tests reset when rows were deleted or rebuilt,
// and moves the pointer to (10, 600) so no row keeps its hover state.
class ConnectionPage : public ::testing::Test {
protected:
    void SetUp() override {
        client.clearToasts();
        while (shownWindow<Confirm_Window>() != nullptr) click(shownWindow<Confirm_Window>()->cancelbutton);
    }
    void TearDown() override {
        pthread_rwlock_wrlock(&itemlist_lock);
        for (TableItem* row : added) row->delete_item();
        pthread_rwlock_unlock(&itemlist_lock);
        pointerTo(window(), 10, 600);
    }
    TableItem* addRow(const std::string& user, const std::string& host) {
        TableItem* row = client.addRow(user, host);
        added.push_back(row);
        return row;
    }
    MainWindow* window() { return client.window; }

    ClientWindow& client = ClientWindow::get();
    std::vector<TableItem*> added;
};

}  // namespace

TEST_F(ConnectionPage, TheLocalRowComesFirstAndItsDeleteButtonIsInactive) {
    ASSERT_FALSE(ItemLists.empty());
    // The local row is always first, at y 77.
    TableItem* local = ItemLists[0];
    EXPECT_EQ(local->getid(), "tester@127.0.0.1");
    EXPECT_EQ(local->y(), 77);
    EXPECT_EQ(tooltipOf(local), "未连接");
    pointerTo(window(), kRowMiddleX, rowMiddleY(local));
    ASSERT_TRUE(local->hovergroup->visible());
    // Its delete button is inactive, so clicking it opens no confirmation.
    click(local->deletebutton);
    EXPECT_EQ(shownWindow<Confirm_Window>(), nullptr);
}

TEST_F(ConnectionPage, ThePointerOverARowShowsItsButtonsAndLeavingHidesThem) {
    TableItem* row = addRow("carol", "dev.example");
    pointerTo(window(), kRowMiddleX, rowMiddleY(row));
    EXPECT_TRUE(row->hovergroup->visible());
    EXPECT_EQ(row->color(), CurrentTheme->item_button);
    EXPECT_EQ(row->statbutton->color(), CurrentTheme->item_button);
    shootWindow(window(), "page-row-hover");
    pointerTo(window(), kRowMiddleX, 600);
    EXPECT_FALSE(row->hovergroup->visible());
    EXPECT_EQ(row->color(), CurrentTheme->item_bg);
}

TEST_F(ConnectionPage, DeleteAsksThenRemovesTheRowMovesTheOthersUpAndRewritesTheFile) {
    TableItem* first = addRow("carol", "dev.example");
    TableItem* second = addRow("dave", "ops@example");
    const int firstY = first->y();
    pointerTo(window(), kRowMiddleX, rowMiddleY(first));
    // Two clicks open two confirmations for the same row; the second one is answered further
    // below.
    click(first->deletebutton);
    click(first->deletebutton);
    Confirm_Window* confirm = shownWindow<Confirm_Window>("确认删除");
    ASSERT_NE(confirm, nullptr);
    EXPECT_STREQ(confirm->msgbox->label(), "确定删除远程连接 carol_dev.example");
    click(confirm->commitbutton);
    // The wait ends once the top confirmation is no longer the one just answered.
    waitFor([&] { return shownWindow<Confirm_Window>() != confirm; });
    // The next row moves up to take the removed row's place, and the file keeps dave's entry.
    EXPECT_EQ(second->y(), firstY);
    EXPECT_EQ(first->parent(), nullptr);
    std::string connections = readFile(client.home.connectionFile());
    EXPECT_EQ(connections.find("dev.example"), std::string::npos) << connections;
    EXPECT_NE(connections.find("  User dave\n"), std::string::npos) << connections;

    // The second confirmation of the same row takes nothing more out.
    Confirm_Window* again = shownWindow<Confirm_Window>("确认删除");
    ASSERT_NE(again, nullptr);
    click(again->commitbutton);
    EXPECT_EQ(second->y(), firstY);
    EXPECT_EQ(readFile(client.home.connectionFile()), connections);
    EXPECT_TRUE(waitFor([&] { return client.toasts() == Texts{"连接删除成功", "连接删除成功"}; }))
        << ::testing::PrintToString(client.toasts());
    // first is gone, so TearDown is left with only second.
    added = {second};
}

// A full disk cannot take the rewrite: the connection is not gone from the
// file, so it stays on the page as it was, and the user is told so.
TEST_F(ConnectionPage, ADeleteAFullDiskCannotTakeKeepsTheRowAndSaysSo) {
    FullFileSystem disk(client.home.home());
    // An empty failure() means the full-disk setup worked.
    ASSERT_EQ(disk.failure(), "");
    ASSERT_TRUE(client.home.manager()->initconfig());
    TableItem* first = addRow("carol", "dev.example");
    TableItem* second = addRow("dave", "ops.example");
    pthread_rwlock_wrlock(&itemlist_lock);
    // The row list is copied and the file is written while itemlist_lock is held. stored is the
    // text that a failed delete must leave untouched.
    const std::vector<TableItem*> rows = ItemLists;
    ASSERT_TRUE(client.home.manager()->Update_ConfigFile());
    pthread_rwlock_unlock(&itemlist_lock);
    const std::string stored = readFile(client.home.connectionFile());
    ASSERT_NE(stored.find("  HostName dev.example\n"), std::string::npos) << stored;
    const int secondY = second->y();
    ASSERT_TRUE(disk.fill());

    pointerTo(window(), kRowMiddleX, rowMiddleY(first));
    click(first->deletebutton);
    Confirm_Window* confirm = shownWindow<Confirm_Window>("确认删除");
    ASSERT_NE(confirm, nullptr);
    click(confirm->commitbutton);
    EXPECT_TRUE(waitFor([&] { return shownWindow<Confirm_Window>() != confirm; }));
    EXPECT_TRUE(waitFor([&] { return toastsOn(window()->connectpage) == Texts{"ERROR 删除失败，连接配置文件无法写入"}; }))
        << ::testing::PrintToString(toastsOn(window()->connectpage));
    shootWindow(window(), "page-delete-not-stored");
    // The delete changed nothing: the list, the parent, the position and the record's deleted flag
    // all stay as they were.
    EXPECT_EQ(ItemLists, rows);
    EXPECT_EQ(first->parent(), window()->connectpage->scroll);
    EXPECT_EQ(second->y(), secondY);
    EXPECT_FALSE(first->getNode()->isDeleted());
    EXPECT_EQ(readFile(client.home.connectionFile()), stored);
}

TEST_F(ConnectionPage, TheMenuOpensOnTheRightButtonAndItsDeleteItemAsks) {
    TableItem* row = addRow("carol", "dev.example");
    pickMenuItem(2);
    // Button 3 is the right button; the third menu item (two Downs) asks for the delete.
    push(window(), kRowMiddleX, rowMiddleY(row), 3);
    Confirm_Window* confirm = shownWindow<Confirm_Window>("确认删除");
    ASSERT_NE(confirm, nullptr);
    EXPECT_STREQ(confirm->msgbox->label(), "确定删除远程连接 carol_dev.example");
    click(confirm->cancelbutton);
    EXPECT_EQ(row->parent(), window()->connectpage->scroll);
}

TEST_F(ConnectionPage, OpeningARemoteRowAsksForThePasswordAndCancelStartsNothing) {
    TableItem* row = addRow("carol", "dev.example");
    DialogAnswers answers({});
    // The row is passed as the callback's data. DialogAnswers gives no password, so the password
    // dialog is cancelled.
    TableItem::open_callback(nullptr, row);
    EXPECT_EQ(answers.passwordTitles, (Texts{"打开远程连接:carol_dev.example"}));
    runLoop(0.2);
    EXPECT_TRUE(client.toasts().empty()) << ::testing::PrintToString(client.toasts());
}

TEST_F(ConnectionPage, ClearingCancelledAtThePasswordStillSaysItIsDone) {
    TableItem* row = addRow("carol", "dev.example");
    DialogAnswers answers({0});
    pointerTo(window(), kRowMiddleX, rowMiddleY(row));
    click(row->clearbutton);
    // The force question is answered Yes. The password dialog, which gets no password, is
    // cancelled, yet both toasts follow.
    EXPECT_EQ(answers.questions, (Texts{"当前远程目标可能正在被其他人使用,是否强制清理?"}));
    EXPECT_EQ(answers.passwordTitles, (Texts{"清理远程连接:carol_dev.example"}));
    EXPECT_TRUE(waitFor([&] { return client.toasts() == Texts{"正在清理远程环境", "完成清理"}; }))
        << ::testing::PrintToString(client.toasts());
}

// The clear is judged by its script's own last line: a script that never got
// there shows its error toast alone, never "完成清理".
TEST_F(ConnectionPage, ClearingSaysItIsDoneOnlyWhenItsScriptRanToItsEnd) {
    struct Case {
        const char* what;
        std::string script;
        Texts toasts;
    } cases[] = {
        {"the clean-up script", "", {"正在清理远程环境", "完成清理"}},
        {"a script that ends early", "#!/bin/sh\nexit 0\n", {"正在清理远程环境", "清理连接失败 "}},
    };
    TableItem* local = ItemLists[0];
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        client.clearToasts();
        TempDir dir;
        if (!c.script.empty()) {
            ASSERT_EQ(mkdir(dir.file("scripts").c_str(), 0755), 0);
            writeFile(dir.file("scripts/clear_connect_server.sh"), c.script, 0755);
            ASSERT_EQ(symlink(RUN_DIR "/images", dir.file("images").c_str()), 0);
            // The working directory becomes the temp directory, so the relative scripts/ path
            // finds the written script while images/ still links to RUN_DIR's images. The
            // directory is changed back at the end of each case.
            ASSERT_EQ(chdir(dir.path().c_str()), 0);
        }
        DialogAnswers answers({0});
        pointerTo(window(), kRowMiddleX, rowMiddleY(local));
        click(local->clearbutton);
        EXPECT_TRUE(waitFor([&] { return client.toasts() == c.toasts; })) << ::testing::PrintToString(client.toasts());
        // The extra run of the loop makes sure no late "完成清理" follows the error.
        runLoop(0.3);
        EXPECT_EQ(client.toasts(), c.toasts);
        if (!c.script.empty()) shootWindow(window(), "page-clear-failed");
        ASSERT_EQ(chdir(RUN_DIR), 0);
    }
}

TEST_F(ConnectionPage, RefreshRebuildsTheRowsFromTheFileWithTheLocalRowFirstAndLeavesTheFileAlone) {
    TableItem* old = addRow("carol", "dev.example");
    const std::string connections =
        "Host build.example\n  HostName build.example\n  User erin\n  InstallMethod SOURCES\n"
        "  IsDefaultBrowser true\n  IsPasswdAut true\n  Port 22\n  Transport 1\n";
    writeFile(client.home.connectionFile(), connections);
    click(window()->connectpage->freshbutton);
    ASSERT_EQ(ItemLists.size(), 2u);
    EXPECT_EQ(ItemLists[0]->getid(), "tester@127.0.0.1");
    // The id is user@HostName. The rebuilt rows are 30 px apart: 77, then 107.
    EXPECT_EQ(ItemLists[0]->y(), 77);
    EXPECT_EQ(ItemLists[1]->getid(), "erin@build.example");
    EXPECT_EQ(ItemLists[1]->y(), 107);
    for (TableItem* row : ItemLists) EXPECT_EQ(tooltipOf(row), "未连接") << row->getid();
    // The refresh replaced the old rows; added moves to the rebuilt one.
    EXPECT_EQ(old->parent(), nullptr) << "the old rows left the page";
    EXPECT_EQ(readFile(client.home.connectionFile()), connections);
    added = {ItemLists[1]};
}

// The refresh probes on the GUI thread: a row whose port takes the
// connection and never answers must not freeze the window.
TEST_F(ConnectionPage, RefreshWithARowThatNeverAnswersReturnsWithinSeconds) {
    SilentListener silent;
    // The listener's port goes in the Transport field; the listener accepts the connection and
    // never answers.
    writeFile(client.home.connectionFile(),
              "Host build.example\n  HostName build.example\n  User erin\n  InstallMethod SOURCES\n"
              "  IsDefaultBrowser true\n  IsPasswdAut true\n  Port 22\n  Transport " +
                  std::to_string(silent.port()) + "\n");
    auto started = std::chrono::steady_clock::now();
    click(window()->connectpage->freshbutton);
    // Far above the probe's own 4 s time-out on a loaded machine, far below wget's 900 s.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(60));
    ASSERT_EQ(ItemLists.size(), 2u);
    EXPECT_EQ(tooltipOf(ItemLists[1]), "未连接");
    added = {ItemLists[1]};
}

// An open runs from the click to its worker's end: a second open of the row
// from any entry, during the password dialog or the worker, and on the row a
// refresh built anew, starts nothing and says why; the row opens once more
// after the first ended.
TEST_F(ConnectionPage, ASecondOpenOfARowWhileOneRunsStartsNothing) {
    const int sshPort = closedPort();
    TableItem* row = addRow("carol", "127.0.0.2");
    ConnectNode* record = row->getNode();
    record->setPort(sshPort);
    // A worker's notices come with a blank after their one word of text.
    const std::string opening = "正在连接远程环境 ", refused = "连接正在打开，请稍候",
                      failed = "打开连接失败，无法建立ssh连接 ";
    auto shown = [&](const std::string& text) {
        Texts toasts = client.toasts();
        return std::find(toasts.begin(), toasts.end(), text) != toasts.end();
    };
    auto openButton = [&](TableItem* target) {
        pointerTo(window(), kRowMiddleX, rowMiddleY(target));
        click(target->openbutton);
    };
    // True while a RowOpenClaim for the row's id cannot be held, meaning an open is still running.
    auto openRuns = [] { return !RowOpenClaim("carol@127.0.0.2").held(); };

    // The worker waits for the record while the test holds it.
    pthread_rwlock_wrlock(&record->lock);
    // The pointer is still over the row, its buttons shown. A second dialog
    // would be cancelled, so that the first one is still answered.
    PasswordThen first{[&] {
                           // Clicking open again while the dialog shows must cancel nothing. Its
                           // refused toast comes before the worker's opening toast, which gives
                           // the order {refused, opening}.
                           SecondPasswordDialogs others(shownWindow<Passwd_Window>());
                           click(row->openbutton);
                           EXPECT_EQ(others.cancelled, 0);
                       },
                       "pw"};
    Fl::add_timeout(0.02, PasswordThen::poll, &first);
    openButton(row);
    EXPECT_TRUE(waitFor([&] { return client.toasts() == Texts{refused, opening}; }))
        << ::testing::PrintToString(client.toasts());
    shootWindow(window(), "page-open-refused");

    struct Entry {
        const char* what;
        std::function<TableItem*()> open;
    } entries[] = {
        {"the open button", [&] { openButton(row); return row; }},
        {"the menu", [&] {
             pickMenuItem(0);
             push(window(), kRowMiddleX, rowMiddleY(row), 3);
             return row;
         }},
        {"the lost tunnel's question", [&] {
             const std::string line = "CHANNELCLEAR carol 127.0.0.2\n";
             EXPECT_EQ(write(event_choicefd[1], line.data(), line.size()), static_cast<ssize_t>(line.size()));
             return row;
         }},
        {"the row a refresh built anew", [&] {
             writeFile(client.home.connectionFile(),
                       "Host 127.0.0.2\n  HostName 127.0.0.2\n  User carol\n  InstallMethod SOURCES\n"
                       "  IsDefaultBrowser true\n  IsPasswdAut true\n  Port " + std::to_string(sshPort) +
                           "\n  Transport 1\n");
             // The refresh builds a new row with the same id. The open claim goes by id, so the
             // new row is refused too.
             click(window()->connectpage->freshbutton);
             TableItem* rebuilt = ItemLists.back();
             EXPECT_NE(rebuilt, row);
             EXPECT_EQ(rebuilt->getid(), "carol@127.0.0.2");
             openButton(rebuilt);
             return rebuilt;
         }},
    };
    TableItem* current = row;
    for (const Entry& entry : entries) {
        SCOPED_TRACE(entry.what);
        client.clearToasts();
        // 0 answers the lost-tunnel question Yes; no entry may reach the password dialog.
        DialogAnswers answers({0});
        current = entry.open();
        EXPECT_TRUE(waitFor([&] { return client.toasts() == Texts{refused}; }))
            << ::testing::PrintToString(client.toasts());
        runLoop(0.3);
        EXPECT_EQ(client.toasts(), Texts{refused});
        EXPECT_TRUE(answers.passwordTitles.empty());
    }
    // The refresh detached the original row, so the row still alive is the last one returned.
    added = {current};

    // Releasing the record lets the worker reach the closed port and fail within 30 s, which frees
    // the claim.
    pthread_rwlock_unlock(&record->lock);
    EXPECT_TRUE(waitFor([&] { return shown(failed); }, 30)) << ::testing::PrintToString(client.toasts());
    ASSERT_TRUE(waitFor([&] { return !openRuns(); }, 30));
    client.clearToasts();
    {
        // A fresh open now gets its dialog, is given "pw", and runs the whole way to the failure
        // again.
        DialogAnswers answers({}, {"pw"});
        openButton(current);
        EXPECT_TRUE(waitFor([&] { return shown(opening) && shown(failed); }, 30))
            << ::testing::PrintToString(client.toasts());
        EXPECT_EQ(answers.passwordTitles, (Texts{"打开远程连接:carol_127.0.0.2"}));
    }
    EXPECT_TRUE(waitFor([&] { return !openRuns(); }, 30));
    // The poll is removed in case it never found a dialog.
    Fl::remove_timeout(PasswordThen::poll, &first);
}

TEST_F(ConnectionPage, BothThemesLookRight) {
    addRow("carol", "dev.example");
    const std::string dark = shootWindow(window(), "main-window-dark");
    // (300, 300) lies on the page and (25, 300) on the left menu.
    EXPECT_EQ(pixelAt(dark, 300, 300), rgbText(darkPlusTheme.page_bg));
    EXPECT_EQ(pixelAt(dark, 25, 300), rgbText(darkPlusTheme.menu_bg));
    setdata.Theme = "Light";
    MainWindow::refreshwindow(nullptr, window());
    const std::string light = shootWindow(window(), "main-window-light");
    EXPECT_EQ(pixelAt(light, 300, 300), rgbText(lightPlusTheme.page_bg));
    EXPECT_EQ(pixelAt(light, 25, 300), rgbText(lightPlusTheme.menu_bg));
    // The Dark theme is restored for the tests that follow on the shared window.
    setdata.Theme = "Dark";
    MainWindow::refreshwindow(nullptr, window());
}
