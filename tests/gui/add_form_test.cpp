// The add form, built for real and driven with pointer and key events: its
// checks under the fields, the record and row it makes, the connection file.
#include <FL/Fl.H>
#include <FL/Fl_Choice.H>
#include <gtest/gtest.h>

#include <string>

#include "ADDPage.h"
#include "ConfigManager.h"
#include "Custom_Input.h"
#include "Custom_Spinner.h"
#include "Custom_Window.h"
#include "DialogDriver.h"
#include "FileSizeLimit.h"
#include "FormWidgets.h"
#include "GuiEvents.h"
#include "HeldRecord.h"
#include "ManagerHome.h"
#include "Screenshots.h"
#include "TableItem.h"
#include "TestSupport.h"
#include "Themes.h"
#include "Toasts.h"

using namespace testsupport;

namespace {


class AddForm : public ::testing::Test {
protected:
    static void SetUpTestSuite() { startGui("Dark"); }
    void SetUp() override {
        ASSERT_TRUE(home.manager()->initconfig());
        form = ADDPage::getInstance("添加远程连接");
        // The form outlives the tests: each starts from a reset one in its own HOME.
        form->ClearPageData();
        form->show();
        window = shownWindow<Custom_Window>("添加远程连接");
        ASSERT_NE(window, nullptr);
        showWindow(window);
    }
    void TearDown() override { form->hide(); }
    // As the add button does: show the form, and wait until it is on the screen.
    void reopen() {
        form->show();
        showWindow(window);
    }

    Custom_Input* field(const char* hint) { return fieldWithHint(window, hint); }
    void fill(const std::string& user, const std::string& host) {
        typeInto(field(kUserHint), user);
        typeInto(field(kHostHint), host);
    }
    void ok() { clickLabelled(window, "确定"); }
    std::string connectionFile() { return readFile(home.connectionFile()); }
    bool shown() { return window->shown() && window->visible(); }

    ManagerHome home{"alice"};
    RowArea area;
    ADDPage* form = nullptr;
    Custom_Window* window = nullptr;
};

}  // namespace

TEST_F(AddForm, AnUntouchedFormIsRefusedUnderUserAndHost) {
    writeFile(home.connectionFile(), "untouched\n");
    ok();
    EXPECT_EQ(tipUnder(field(kUserHint)), "User不能为空");
    EXPECT_EQ(tipUnder(field(kHostHint)), "IP/HostName不能为空");
    EXPECT_EQ(field(kUserHint)->color(), CurrentTheme->error_color);
    EXPECT_TRUE(shown());
    EXPECT_TRUE(ItemLists.empty());
    EXPECT_EQ(connectionFile(), "untouched\n");
}

TEST_F(AddForm, HostsAreCheckedForFormAndSafety) {
    struct Case {
        std::string host;
        bool pasted;
        std::string tip;  // "" when accepted
    } cases[] = {
        {"10.0.0.7", false, ""},
        {"999.1.1.1", false, ""},
        {"fe80:0:0:0:0:0:0:1", false, ""},
        {"localhost", false, ""},
        {"no-such-host.invalid", false, "IP/HostName格式错误"},
        {"-oProxyCommand=sh", false, "IP/HostName不能以-开头"},
        {"-h", false, "IP/HostName不能以-开头"},
        {"host\nUser root", true, "IP/HostName不能含换行等控制字符"},
        {"a b", false, "IP/HostName格式错误"},
        {"h;id", false, "IP/HostName格式错误"},
        {"fe80::1%lo", false, ""},
        {std::string("::1\0x", 5), true, "IP/HostName不能含换行等控制字符"},
    };
    size_t rows = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host);
        typeInto(field(kUserHint), "bob");
        if (c.pasted) {
            pasteInto(field(kHostHint), c.host);
        } else {
            typeInto(field(kHostHint), c.host);
        }
        ASSERT_EQ(std::string(field(kHostHint)->value(), field(kHostHint)->size()), c.host);
        ok();
        EXPECT_EQ(tipUnder(field(kHostHint)), c.tip);
        EXPECT_EQ(tipUnder(field(kUserHint)), "");
        if (c.tip.empty()) {
            ++rows;
            ASSERT_EQ(ItemLists.size(), rows);
            EXPECT_EQ(ItemLists.back()->getNode()->getHostname(), c.host);
            EXPECT_FALSE(shown());
            reopen();
        } else {
            EXPECT_EQ(ItemLists.size(), rows);
            EXPECT_TRUE(shown());
            EXPECT_EQ(connectionFile().find(c.host), std::string::npos);
        }
    }
}

TEST_F(AddForm, UsersThatWouldActAsOptionsOrWordsAreRefused) {
    struct Case {
        std::string user;
        bool pasted;
        std::string tip;
    } cases[] = {
        {"-oProxyCommand=sh", false, "User不能以-开头"},
        {"bob\nHost evil", true, "User不能含换行等控制字符"},
        {"bob\tx", true, "User不能含换行等控制字符"},
        {"bob smith", false, "User不能含@、/、:或空格"},
        {"bob@evil", false, "User不能含@、/、:或空格"},
        {"[bob", false, "User不能以[开头"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.user);
        if (c.pasted) {
            pasteInto(field(kUserHint), c.user);
        } else {
            typeInto(field(kUserHint), c.user);
        }
        typeInto(field(kHostHint), "10.0.0.7");
        ok();
        EXPECT_EQ(tipUnder(field(kUserHint)), c.tip);
        EXPECT_TRUE(shown());
    }
    EXPECT_TRUE(ItemLists.empty());
    EXPECT_EQ(connectionFile(), "");
}

TEST_F(AddForm, StoredTextsWithControlCharactersAreRefusedUnderTheirFields) {
    struct Case {
        const char* choice;  // the radio or install item that shows the field
        const char* hint;
        std::string tip;
    } cases[] = {
        {"离线安装", kPackageHint, "安装包目录不能含换行等控制字符"},
        {"指定浏览器", kBrowserHint, "浏览器路径不能含换行等控制字符"},
        {"密钥", kKeyHint, "秘钥路径不能含换行等控制字符"},
        {nullptr, kExtraHint, "其他参数不能含换行等控制字符"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hint);
        clickLabelled(window, "取消");
        reopen();
        fill("bob", "10.0.0.7");
        if (c.choice == nullptr) {
            clickLabelled(window, " 高级配置 ");
        } else if (std::string(c.choice) == "离线安装") {
            pick(choice(window), 1);
        } else {
            clickLabelled(window, c.choice);
        }
        pasteInto(field(c.hint), "/opt/x\n  ProxyCommand sh");
        ok();
        EXPECT_EQ(tipUnder(field(c.hint)), c.tip);
        EXPECT_TRUE(shown());
    }
    EXPECT_TRUE(ItemLists.empty());
    EXPECT_EQ(connectionFile(), "");
}

TEST_F(AddForm, AnOfflineInstallNeedsItsDirectory) {
    for (std::string typed : {std::string(""), std::string(kPackageHint)}) {
        SCOPED_TRACE(typed);
        fill("bob", "10.0.0.7");
        pick(choice(window), 1);
        if (typed.empty()) {
            typeInto(field(kPackageHint), typed);
        } else {
            pasteInto(field(kPackageHint), typed);
        }
        ok();
        EXPECT_EQ(tipUnder(field(kPackageHint)), "安装包目录不能为空");
        EXPECT_TRUE(shown());
        EXPECT_TRUE(ItemLists.empty());
        // Back to the sources install: the directory no longer matters.
        pick(choice(window), 0);
        ok();
        EXPECT_FALSE(shown());
        ASSERT_EQ(ItemLists.size(), 1u);
        EXPECT_EQ(ItemLists[0]->getNode()->getInstallMethod(), "SOURCES");
        reopen();
        area.scroll->clear();
        ItemLists.clear();
    }
}

TEST_F(AddForm, ACommitAddsTheRowBelowTheLastAndWritesItsBlock) {
    home.manager()->Add_Table_Item("carol@10.0.0.1", new ConnectNode("carol", "10.0.0.1", 31000));
    fill("bob", "localhost");
    pick(choice(window), 1);
    typeInto(field(kPackageHint), "/opt/pkgs");
    clickLabelled(window, "指定浏览器");
    typeInto(field(kBrowserHint), "/usr/bin/chromium");
    clickLabelled(window, "密钥");
    typeInto(field(kKeyHint), "/root/.ssh/id_test");
    clickLabelled(window, " 高级配置 ");
    typeInto(fieldWithHint(window, kExtraHint), "-o ServerAliveInterval=5");
    click(besideLabel(window, "数据压缩:"));
    ok();
    ASSERT_FALSE(shown());
    ASSERT_EQ(ItemLists.size(), 2u);
    TableItem* row = ItemLists[1];
    EXPECT_EQ(row->getid(), "bob@localhost");
    EXPECT_EQ(row->y(), 77 + 30);
    ConnectNode* node = row->getNode();
    EXPECT_EQ(node->getInstallMethod(), "LOCAL");
    EXPECT_EQ(node->getDownloadPath(), "/opt/pkgs");
    EXPECT_FALSE(node->getBrowserStat());
    EXPECT_EQ(node->getBrowserPath(), "/usr/bin/chromium");
    EXPECT_FALSE(node->getRSAStat());
    EXPECT_EQ(node->getRSAPath(), "/root/.ssh/id_test");
    EXPECT_EQ(node->getPort(), 22);
    EXPECT_TRUE(node->getCompressStat());
    EXPECT_EQ(node->getOtherParms(), "-o ServerAliveInterval=5");
    const std::string block = "Host localhost\n  HostName localhost\n  User bob\n  InstallMethod LOCAL\n"
                              "  DownloadPath /opt/pkgs\n  IsDefaultBrowser false\n  BrowserPath /usr/bin/chromium\n"
                              "  IsPasswdAut false\n  RSAPath /root/.ssh/id_test\n  Port 22\n  Transport " +
                              std::to_string(node->getTransport()) +
                              "\n  Compression true\n  X11 false\n  OtherOptions -o ServerAliveInterval=5\n";
    EXPECT_NE(connectionFile().find(block), std::string::npos) << connectionFile();
    EXPECT_NE(connectionFile().find("User carol"), std::string::npos);
}

TEST_F(AddForm, AnExistingRowIdUpdatesItsRecordAndAddsNoRow) {
    auto* existing = new ConnectNode("bob", "10.0.0.7", 31000);
    existing->setOtherparm("-v");
    home.manager()->Add_Table_Item("bob@10.0.0.7", existing);
    fill("bob", "10.0.0.7");
    clickLabelled(window, "密钥");
    clickLabelled(window, " 高级配置 ");
    typeInto(spinnerBeside(window, "port:"), "2200");
    ok();
    ASSERT_EQ(ItemLists.size(), 1u);
    EXPECT_EQ(ItemLists[0]->getNode(), existing);
    EXPECT_FALSE(existing->getRSAStat());
    EXPECT_EQ(existing->getRSAPath(), home.manager()->getSSHRSADefaultPath());
    EXPECT_EQ(existing->getPort(), 2200);
    EXPECT_EQ(existing->getOtherParms(), "-v");  // the hint stores nothing
    EXPECT_EQ(connectionFile().find("Host 10.0.0.7"), connectionFile().rfind("Host 10.0.0.7"));
}

// The form stays open with what was typed; neither the file nor the rows
// nor the record show a change the file does not hold.
TEST_F(AddForm, AConnectionAFullDiskCannotTakeIsNotShownAsStored) {
    FullFileSystem disk(home.home());
    ASSERT_EQ(disk.failure(), "");
    ASSERT_TRUE(home.manager()->initconfig());
    auto* existing = new ConnectNode("bob", "10.0.0.7", 31000);
    home.manager()->Add_Table_Item("bob@10.0.0.7", existing);
    home.manager()->Update_ConfigFile();
    const std::string stored = connectionFile();
    ASSERT_NE(stored.find("Host 10.0.0.7\n"), std::string::npos);
    ASSERT_TRUE(disk.fill());
    Fl_Group* toasts = toastPage();
    for (const char* user : {"carol", "bob"}) {
        SCOPED_TRACE(user);
        clearToastsOn(toasts);
        fill(user, "10.0.0.7");
        clickLabelled(window, " 高级配置 ");
        typeInto(spinnerBeside(window, "port:"), "2200");
        ok();
        EXPECT_EQ(toastsOn(toasts), std::vector<std::string>{"ERROR 保存失败，连接配置文件无法写入"});
        EXPECT_TRUE(shown());
        EXPECT_EQ(spinnerBeside(window, "port:")->value(), 2200);
        EXPECT_EQ(std::string(field(kUserHint)->value()), user);
        EXPECT_EQ(connectionFile(), stored);
        ASSERT_EQ(ItemLists.size(), 1u);
        EXPECT_EQ(ItemLists[0]->getNode(), existing);
        EXPECT_EQ(existing->getPort(), 22);
        form->ClearPageData();
    }
    clearToastsOn(toasts);
}

// The record waits for no open: the form keeps the change until it can be stored.
TEST_F(AddForm, OkForARecordAnOpenHoldsKeepsTheWindowAnswering) {
    auto* existing = new ConnectNode("bob", "10.0.0.7", 31000);
    home.manager()->Add_Table_Item("bob@10.0.0.7", existing);
    Fl_Group* toasts = toastPage();
    clearToastsOn(toasts);
    fill("bob", "10.0.0.7");
    clickLabelled(window, " 高级配置 ");
    typeInto(spinnerBeside(window, "port:"), "2200");
    {
        OpenHoldsRecord open(existing);
        ok();
        EXPECT_TRUE(open.loopRanWhileHeld());
        EXPECT_TRUE(shown());
        EXPECT_EQ(existing->getPort(), 22);
        EXPECT_EQ(toastsOn(toasts), std::vector<std::string>{"WARN 连接正在打开，请稍后再保存"});
    }
    ok();
    EXPECT_FALSE(shown());
    EXPECT_EQ(existing->getPort(), 2200);
    EXPECT_NE(connectionFile().find("  Port 2200\n"), std::string::npos) << connectionFile();
    clearToastsOn(toasts);
}

TEST_F(AddForm, CancelAndTitleBarCloseResetTheForm) {
    const int titleClose[] = {window->w() - 40 + 10, 20};
    for (bool viaTitleBar : {false, true}) {
        SCOPED_TRACE(viaTitleBar ? "close" : "cancel");
        reopen();
        fill("bob", "10.0.0.7");
        pick(choice(window), 1);
        clickLabelled(window, "指定浏览器");
        clickLabelled(window, "密钥");
        clickLabelled(window, " 高级配置 ");
        typeInto(spinnerBeside(window, "port:"), "2200");
        typeInto(fieldWithHint(window, kExtraHint), "-v");
        EXPECT_EQ(window->h(), 520);
        if (viaTitleBar) {
            push(window, titleClose[0], titleClose[1]);
            release(window, titleClose[0], titleClose[1]);
        } else {
            clickLabelled(window, "取消");
        }
        EXPECT_FALSE(shown());
        reopen();
        runLoop(0.05);
        EXPECT_TRUE(field(kUserHint)->visible_r());  // the first tab again
        EXPECT_TRUE(field(kUserHint)->showsHint());
        EXPECT_TRUE(field(kHostHint)->showsHint());
        EXPECT_EQ(choice(window)->value(), 0);
        for (const char* hint : {kPackageHint, kBrowserHint, kKeyHint}) EXPECT_FALSE(field(hint)->visible()) << hint;
        EXPECT_TRUE(field(kBrowserHint)->showsHint());
        EXPECT_EQ(std::string(field(kKeyHint)->value()), home.manager()->getSSHRSADefaultPath());
        EXPECT_EQ(spinnerBeside(window, "port:")->value(), 22);
        EXPECT_GE(spinnerBeside(window, "Transport:")->value(), 30000);
        EXPECT_TRUE(fieldWithHint(window, kExtraHint)->showsHint());
        EXPECT_EQ(window->h(), 420);
    }
    EXPECT_TRUE(ItemLists.empty());
}

TEST_F(AddForm, TheOptionalRowsGrowTheWindowAndMoveTheButtons) {
    struct Step {
        const char* click;  // null: the offline install
        int height;
    } steps[] = {{nullptr, 460}, {"指定浏览器", 490}, {"密钥", 520}, {"默认", 490}, {"密码", 460}};
    EXPECT_EQ(window->h(), 420);
    EXPECT_EQ(labelled(window, "确定")->y(), 365);
    for (const Step& step : steps) {
        SCOPED_TRACE(step.height);
        if (step.click == nullptr) {
            pick(choice(window), 1);
        } else {
            clickLabelled(window, step.click);
        }
        EXPECT_EQ(window->h(), step.height);
        EXPECT_EQ(window->w(), 550);
        EXPECT_EQ(labelled(window, "确定")->y(), step.height - 55);
        EXPECT_EQ(labelled(window, "取消")->y(), step.height - 55);
        if (step.height == 520) {
            EXPECT_EQ(field(kPackageHint)->y(), 255);
            EXPECT_EQ(field(kBrowserHint)->y(), 335);
            EXPECT_EQ(field(kKeyHint)->y(), 415);
            shootWindow(window, "add_form_all_rows");
        }
    }
    pick(choice(window), 0);
    EXPECT_EQ(window->h(), 420);
}

TEST_F(AddForm, TheAdvancedTabStaysShutWhileUserOrHostIsEmpty) {
    clickLabelled(window, " 高级配置 ");
    runLoop(0.05);
    EXPECT_FALSE(spinnerBeside(window, "port:")->visible_r());
    EXPECT_EQ(tipUnder(field(kUserHint)), "*处不能为空");
    fill("bob", "10.0.0.7");
    clickLabelled(window, " 高级配置 ");
    runLoop(0.05);
    EXPECT_TRUE(spinnerBeside(window, "port:")->visible_r());
}
