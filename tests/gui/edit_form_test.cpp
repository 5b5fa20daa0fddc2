// The edit form, built for real and driven with pointer and key events:
// filling from records, the commit, and when it offers to clear the tunnel.
#include <FL/Fl.H>
#include <FL/Fl_Choice.H>
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "ConfigManager.h"
#include "Custom_Choice.h"
#include "Custom_Input.h"
#include "Custom_Spinner.h"
#include "Custom_Window.h"
#include "DialogDriver.h"
#include "EditPage.h"
#include "FileSizeLimit.h"
#include "FormWidgets.h"
#include "GuiEvents.h"
#include "HeldRecord.h"
#include "ManagerHome.h"
#include "TableItem.h"
#include "TestSupport.h"
#include "TlsTestServer.h"
#include "Toasts.h"

using namespace testsupport;

namespace {

// The exact text commit() records from the question window, compared as a whole in the tunnel
// tests.
constexpr const char* kQuestion = "修改配置后需要清理连接，是否清理？";

// Each field goes to one setter in addRecord; an empty browser selects the default browser and an
// empty key selects password login.
struct RecordValues {
    std::string install;
    std::string download;
    std::string browser;  // "" for the default browser
    std::string key;      // "" for password login
    int port;
    // Passed to the ConnectNode constructor; the tunnel tests put a TlsTestServer or closed port
    // here.
    int transport;
    bool zip;
    std::string extra;
};

class EditForm : public ::testing::Test {
protected:
    // The GUI is started once for the whole suite, while each test builds its own fixture members.
    static void SetUpTestSuite() { startGui("Dark"); }
    // initconfig must succeed before any record is added, and the form is fetched through
    // getInstance, so every test works on the same form object.
    void SetUp() override {
        ASSERT_TRUE(home.manager()->initconfig());
        form = EditPage::getInstance("修改远程连接");
        window = shownWindow<Custom_Window>();
    }
    // Hiding the form after each test means the shared instance starts hidden for the next one.
    void TearDown() override { form->hide(); }

    // Builds a node, registers it with the manager under "user@host" and returns it so the test
    // can read back what a commit stored.
    ConnectNode* addRecord(const std::string& user, const std::string& host, const RecordValues& v) {
        auto* node = new ConnectNode(user, host, v.transport);
        node->setInstallMethod(v.install);
        node->setDownloadPath(v.download);
        node->setBrowserMethod(v.browser.empty());
        node->setBrowserPath(v.browser);
        node->setRSAMethod(v.key.empty());
        node->setRSAPath(v.key);
        node->setPort(v.port);
        node->setZip(v.zip);
        node->setOtherparm(v.extra);
        home.manager()->Add_Table_Item(user + "@" + host, node);
        return node;
    }
    // What the row's edit action does.
    void edit(ConnectNode* node) {
        // The node is loaded into the form before showing it, so the window is shown already
        // filled.
        form->Update_PageInfo(node);
        form->show();
        // The window is looked up again by its title after show, and the test stops here if it
        // cannot be found.
        window = shownWindow<Custom_Window>("修改远程连接");
        ASSERT_NE(window, nullptr);
        showWindow(window);
    }
    // Presses OK; a question it asks is answered with the button given
    // (0 "清理", 1 "取消") and its message kept.
    void commit(int answer = 1) {
        // answerWith is set and the timer armed before the OK click, because the click can block
        // in a modal question; the timer then answers it from inside that wait.
        answerWith = answer;
        Fl::add_timeout(0.02, answerQuestion, this);
        clickLabelled(window, "确定");
        // Removing the timer ensures it cannot fire later and answer some other dialog when no
        // question was asked.
        Fl::remove_timeout(answerQuestion, this);
        runLoop(0.05);
    }
    // Polls every 0.02 s until a Custom_Choice is shown. It keeps that window's message, or "?"
    // when the label is null, and clicks button0 for answer 0 or button1 otherwise.
    static void answerQuestion(void* data) {
        auto* self = static_cast<EditForm*>(data);
        if (auto* question = shownWindow<Custom_Choice>()) {
            self->asked = question->msgbox->label() ? question->msgbox->label() : "?";
            click(self->answerWith == 0 ? question->button0 : question->button1);
            return;
        }
        Fl::repeat_timeout(0.02, answerQuestion, data);
    }
    Custom_Input* field(const char* hint) { return fieldWithHint(window, hint); }
    bool shown() { return window->visible(); }
    // The label includes its surrounding spaces and must match exactly.
    void openAdvanced() { clickLabelled(window, " 高级配置 "); }

    ManagerHome home{"alice"};
    RowArea area;
    // Its events are expected to stay empty after a commit that clears nothing.
    EventPipes pipes;
    EditPage* form = nullptr;
    Custom_Window* window = nullptr;
    // Stays empty when no question was asked; commit does not reset it, so tests that commit more
    // than once clear it first.
    std::string asked;
    int answerWith = 1;
};

}  // namespace

TEST_F(EditForm, ItFillsFromRecordsOfEachKind) {
    struct Case {
        RecordValues values;
        int choiceItem;
        int height;
    } cases[] = {
        {{"SOURCES", "", "", "", 22, 31000, false, ""}, 0, 420},
        {{"LOCAL", "/opt/pkgs", "/usr/bin/chromium", "/keys/id", 2222, 40000, true, "-v"}, 1, 520},
        {{"", "/opt/other", "", "/keys/id2", 22, 29999, false, ""}, 1, 490},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(n);
        const std::string user = "u" + std::to_string(n++);
        ConnectNode* node = addRecord(user, "10.0.0." + std::to_string(n), c.values);
        edit(node);
        EXPECT_NE(labelled(window, user), nullptr);
        EXPECT_NE(labelled(window, node->getHostname()), nullptr);
        EXPECT_EQ(choice(window)->value(), c.choiceItem);
        // The package field is shown only for choice item 1, and only then is its value checked.
        EXPECT_EQ(field(kPackageHint)->visible() != 0, c.choiceItem == 1);
        if (c.choiceItem == 1) {
            EXPECT_EQ(std::string(field(kPackageHint)->value()), c.values.download);
        }
        EXPECT_EQ(field(kBrowserHint)->visible() != 0, !c.values.browser.empty());
        // With the default browser the field is hidden but holds its hint text, not an empty
        // string.
        EXPECT_EQ(std::string(field(kBrowserHint)->value()), c.values.browser.empty() ? kBrowserHint : c.values.browser);
        EXPECT_EQ(field(kKeyHint)->visible() != 0, !c.values.key.empty());
        if (!c.values.key.empty()) {
            EXPECT_EQ(std::string(field(kKeyHint)->value()), c.values.key);
        }
        EXPECT_EQ(spinnerBeside(window, "port:")->value(), c.values.port);
        EXPECT_EQ(spinnerBeside(window, "Transport:")->value(), c.values.transport);
        EXPECT_EQ(field(kExtraHint)->showsHint(), c.values.extra.empty());
        // The window height follows the visible fields: 420, 520 and 490 for the three cases.
        EXPECT_EQ(window->h(), c.height);
    }
}

TEST_F(EditForm, ChangesTheTunnelDoesNotDependOnAskNothingAndAreStored) {
    // The record's transport is this server's port, but only the browser, key and install settings
    // change, so no question is asked and the server gets no request.
    TlsTestServer server(200);
    ConnectNode* node = addRecord("bob", "10.0.0.7", {"SOURCES", "", "", "", 22, server.port(), false, "-v"});
    edit(node);
    clickLabelled(window, "指定浏览器");
    typeInto(field(kBrowserHint), "/usr/bin/firefox");
    clickLabelled(window, "密钥");
    typeInto(field(kKeyHint), "/keys/id");
    pick(choice(window), 1);
    typeInto(field(kPackageHint), "/opt/pkgs");
    commit();
    EXPECT_EQ(asked, "");
    EXPECT_TRUE(server.requests().empty());
    EXPECT_FALSE(shown());
    EXPECT_FALSE(node->getBrowserStat());
    EXPECT_EQ(node->getBrowserPath(), "/usr/bin/firefox");
    EXPECT_EQ(node->getRSAPath(), "/keys/id");
    EXPECT_EQ(node->getInstallMethod(), "LOCAL");
    EXPECT_EQ(node->getDownloadPath(), "/opt/pkgs");
    EXPECT_EQ(node->getOtherParms(), "-v");
    const std::string file = readFile(home.connectionFile());
    // The stored file has one setting per line with two spaces of indent, so whole lines are
    // searched for.
    EXPECT_NE(file.find("  BrowserPath /usr/bin/firefox\n"), std::string::npos) << file;
    EXPECT_NE(file.find("  OtherOptions -v\n"), std::string::npos) << file;
}

TEST_F(EditForm, ATunnelSettingChangedWhileTheOldPortAnswersAsks) {
    // Each case changes one tunnel setting, answers the question with the given button and checks
    // the options text before and after.
    struct Case {
        const char* what;
        int answer;
        const char* extra;   // the record's options before
        const char* stored;  // and after
    } cases[] = {{"port", 1, "", ""},
                 {"transport", 1, "", ""},
                 {"compression", 0, "", ""},
                 {"extra", 0, "", "-4"},
                 {"emptied extra", 1, "-v -4", ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TlsTestServer server(200);
        // The case's index, from the pointer difference, gives a distinct user per case, "u0" to
        // "u4".
        const std::string user = std::string("u") + std::to_string(&c - cases);
        ConnectNode* node = addRecord(user, "10.0.0.7", {"SOURCES", "", "", "", 22, server.port(), false, c.extra});
        edit(node);
        openAdvanced();
        const std::string what = c.what;
        if (what == "port") typeInto(spinnerBeside(window, "port:"), "2222");
        if (what == "transport") typeInto(spinnerBeside(window, "Transport:"), "45000");
        if (what == "compression") click(besideLabel(window, "数据压缩:"));
        if (what == "extra") typeInto(field(kExtraHint), "-4");
        if (what == "emptied extra") typeInto(field(kExtraHint), "");
        // Cleared before each commit, so an answer left from the previous case cannot pass the
        // check at 408.
        asked.clear();
        // Catches log output from here on, so the check at 421 sees only what this commit logged.
        LogTail log;
        commit(c.answer);
        EXPECT_EQ(asked, kQuestion);
        // The form probes the old transport port exactly once with this request before asking, and
        // stores the change whichever answer is given.
        EXPECT_EQ(server.requests(), std::vector<std::string>{"GET /version HTTP/1.1"});
        EXPECT_FALSE(shown());
        // Stored whatever the answer; no tunnel of this process was registered, so none is cleared.
        EXPECT_EQ(node->getPort(), what == "port" ? 2222 : 22);
        EXPECT_EQ(node->getTransport(), what == "transport" ? 45000 : server.port());
        EXPECT_EQ(node->getCompressStat(), what == "compression");
        EXPECT_EQ(node->getOtherParms(), c.stored);
        const std::string file = readFile(home.connectionFile());
        // An empty stored value must leave no OtherOptions line, and a non-empty one must be
        // written.
        const bool filed = file.find(std::string("  OtherOptions ") + c.stored + "\n") != std::string::npos;
        EXPECT_EQ(filed, c.stored[0] != '\0') << file;
        const bool oldKept = file.find(std::string("  OtherOptions ") + c.extra + "\n") != std::string::npos;
        // The old options line must be gone whenever there was one before.
        EXPECT_FALSE(c.extra[0] != '\0' && oldKept) << file;
        EXPECT_EQ(log.text().find("清理隧道 start kill process"), std::string::npos);
        EXPECT_TRUE(pipes.events().empty());
    }
}

TEST_F(EditForm, NothingAnsweringAtTheOldPortMeansNoQuestion) {
    // closedPort gives a port with nothing listening, so the probe gets no answer, no question is
    // asked, and the new transport is stored anyway.
    ConnectNode* node = addRecord("bob", "10.0.0.7", {"SOURCES", "", "", "", 22, closedPort(), false, ""});
    edit(node);
    openAdvanced();
    typeInto(spinnerBeside(window, "Transport:"), "45000");
    commit();
    EXPECT_EQ(asked, "");
    EXPECT_EQ(node->getTransport(), 45000);
    EXPECT_NE(readFile(home.connectionFile()).find("  Transport 45000\n"), std::string::npos);
}

TEST_F(EditForm, ARecordDeletedMeanwhileIsNotStoredAndTheFormStaysOpen) {
    ConnectNode* node = addRecord("bob", "10.0.0.7", {"SOURCES", "", "", "", 22, 31000, false, ""});
    edit(node);
    // The row's delete commit, while the form is open.
    area.scroll->remove(ItemLists[0]);
    ItemLists.clear();
    writeFile(home.connectionFile(), "");
    openAdvanced();
    typeInto(spinnerBeside(window, "port:"), "2222");
    commit();
    // The commit is refused: the form stays open, the node keeps port 22 and the empty file is not
    // rewritten, until Cancel closes the form.
    EXPECT_TRUE(shown());
    EXPECT_EQ(node->getPort(), 22);
    EXPECT_EQ(readFile(home.connectionFile()), "");
    clickLabelled(window, "取消");
    EXPECT_FALSE(shown());
}

// The record waits for no open: the form keeps the change until it can be stored.
TEST_F(EditForm, OkWhileAnOpenHoldsTheRecordKeepsTheWindowAnswering) {
    ConnectNode* node = addRecord("bob", "10.0.0.7", {"SOURCES", "", "", "", 22, closedPort(), false, ""});
    Fl_Group* toasts = toastPage();
    clearToastsOn(toasts);
    edit(node);
    openAdvanced();
    typeInto(spinnerBeside(window, "port:"), "2222");
    {
        // The record is held only inside this block; once it ends, the commit below can store the
        // change.
        OpenHoldsRecord open(node);
        clickLabelled(window, "确定");
        // The event loop kept running while OK waited on the held record, and the form kept the
        // typed 2222 while showing one warning toast.
        EXPECT_TRUE(open.loopRanWhileHeld());
        EXPECT_TRUE(shown());
        EXPECT_EQ(spinnerBeside(window, "port:")->value(), 2222);
        EXPECT_EQ(node->getPort(), 22);
        EXPECT_EQ(toastsOn(toasts), std::vector<std::string>{"WARN 连接正在打开，请稍后再保存"});
    }
    commit();
    EXPECT_FALSE(shown());
    EXPECT_EQ(node->getPort(), 2222);
    EXPECT_NE(readFile(home.connectionFile()).find("  Port 2222\n"), std::string::npos);
    // Toasts are cleared at the end so they do not carry over into later tests.
    clearToastsOn(toasts);
}

TEST_F(EditForm, AChangeAFullDiskCannotTakeIsNotShownAsStored) {
    // An empty failure text means the full file system was set up under the home directory.
    FullFileSystem disk(home.home());
    ASSERT_EQ(disk.failure(), "");
    // initconfig runs again after the disk is set up, so the config sits on the disk that is
    // filled later.
    ASSERT_TRUE(home.manager()->initconfig());
    ConnectNode* node = addRecord("bob", "10.0.0.7", {"SOURCES", "", "", "", 22, closedPort(), false, ""});
    // The record is written before the disk fills, giving a stored copy to compare with after the
    // failed save.
    home.manager()->Update_ConfigFile();
    const std::string stored = readFile(home.connectionFile());
    ASSERT_NE(stored.find("Host 10.0.0.7\n"), std::string::npos);
    ASSERT_TRUE(disk.fill());
    Fl_Group* toasts = toastPage();
    clearToastsOn(toasts);
    edit(node);
    // Switching to key login as well as changing the port checks that neither change is applied
    // when the save fails: getRSAStat is still true and the port is still 22.
    clickLabelled(window, "密钥");
    openAdvanced();
    typeInto(spinnerBeside(window, "port:"), "2222");
    commit();
    EXPECT_EQ(toastsOn(toasts), std::vector<std::string>{"ERROR 保存失败，连接配置文件无法写入"});
    EXPECT_TRUE(shown());
    EXPECT_EQ(spinnerBeside(window, "port:")->value(), 2222);
    EXPECT_EQ(node->getPort(), 22);
    EXPECT_TRUE(node->getRSAStat());
    // The file on disk must be byte for byte what was stored before the attempt.
    EXPECT_EQ(readFile(home.connectionFile()), stored);
    clearToastsOn(toasts);
}

TEST_F(EditForm, ASecondRecordReplacesEveryValueOfTheFirst) {
    ConnectNode* first =
        addRecord("ann", "10.0.0.1", {"LOCAL", "/opt/a", "/usr/bin/a", "/keys/a", 2201, 40001, true, "-a"});
    ConnectNode* second = addRecord("ben", "10.0.0.2", {"SOURCES", "", "", "", 2202, 40002, false, ""});
    edit(first);
    // Loading a second record into the same form must clear every field the first one set: the
    // hidden optional fields, the empty extra options and the 420 px height.
    edit(second);
    EXPECT_EQ(labelled(window, "ann"), nullptr);
    EXPECT_NE(labelled(window, "ben"), nullptr);
    EXPECT_EQ(choice(window)->value(), 0);
    for (const char* hint : {kPackageHint, kBrowserHint, kKeyHint}) EXPECT_FALSE(field(hint)->visible()) << hint;
    EXPECT_EQ(spinnerBeside(window, "port:")->value(), 2202);
    EXPECT_TRUE(field(kExtraHint)->showsHint());
    EXPECT_EQ(window->h(), 420);
    openAdvanced();
    typeInto(spinnerBeside(window, "port:"), "2299");
    commit();
    EXPECT_EQ(second->getPort(), 2299);
    // Only the record being edited changes, and the first keeps its port and key path.
    EXPECT_EQ(first->getPort(), 2201);
    EXPECT_EQ(first->getRSAPath(), "/keys/a");
}

TEST_F(EditForm, StoredTextsWithControlCharactersAreRefused) {
    ConnectNode* node = addRecord("bob", "10.0.0.7", {"SOURCES", "", "", "/keys/id", 22, 31000, false, ""});
    edit(node);
    // Pasting puts the newline into the field, which typing might not do; the commit is refused
    // with a tip under the field, and the stored key path is unchanged.
    pasteInto(field(kKeyHint), "/keys/id\nHost *");
    commit();
    EXPECT_TRUE(shown());
    EXPECT_EQ(tipUnder(field(kKeyHint)), "秘钥路径不能含换行等控制字符");
    EXPECT_EQ(node->getRSAPath(), "/keys/id");
}
