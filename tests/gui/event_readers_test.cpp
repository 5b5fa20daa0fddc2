// The event readers fed through the real pipes of a real main window.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "ClientWindow.h"
#include "EventPipes.h"
#include "EventReaders.h"
#include "GuiEvents.h"
#include "Logger.h"
#include "Passwd_Window.h"
#include "TableItem.h"

using namespace testsupport;
using Texts = std::vector<std::string>;

namespace {

// Returns the status button's tooltip, or an empty string when tooltip() gives null, so the
// comparisons never build a std::string from a null pointer.
std::string tooltipOf(TableItem* row) { return row->statbutton->tooltip() ? row->statbutton->tooltip() : ""; }

// Writes bytes straight to a pipe end rather than through SendEvent, so a test decides exactly
// where lines break between reads; a short or failed write fails the test, and because it is a
// fatal assertion in a helper, it returns from the helper only.
void writeRaw(int fd, const std::string& bytes) { ASSERT_EQ(write(fd, bytes.data(), bytes.size()), (ssize_t)bytes.size()); }

class EventReaders : public ::testing::Test {
protected:
    void SetUp() override {
        // Toasts are cleared first so that toastsAre compares only what this test caused.
        client.clearToasts();
        row = client.addRow("carol", "dev.example");
        ASSERT_NE(row, nullptr);
    }
    void TearDown() override {
        // The row is removed while itemlist_lock is held for writing, the same way every deletion
        // in these tests is done.
        pthread_rwlock_wrlock(&itemlist_lock);
        row->delete_item();
        pthread_rwlock_unlock(&itemlist_lock);
    }
    // Polls until the toast list equals texts exactly, in order and count, and gives false if that
    // never happens in time.
    bool toastsAre(const Texts& texts) {
        return waitFor([&] { return client.toasts() == texts; });
    }

    // A single window is shared by every test, which is why SetUp and TearDown undo what each test
    // adds.
    ClientWindow& client = ClientWindow::get();
    TableItem* row = nullptr;
};

}  // namespace

// The first word becomes type and the second becomes value. The text field gets the rest with its
// inner and trailing blanks kept, so "WARN  a    b  c " gives text "b  c ". A line with one word,
// or no words, leaves the missing fields empty.
TEST(EventLine, DeserializeTakesTwoWordsAndTheRest) {
    struct Case {
        const char* line;
        Event_DATA want;
    } cases[] = {
        {"ERROR Permission denied", {"ERROR", "Permission", "denied"}},
        {"INFO 启动服务", {"INFO", "启动服务", ""}},
        {"WARN  a    b  c ", {"WARN", "a", "b  c "}},
        {"UPDATESTAT SUCCESS tester@127.0.0.1", {"UPDATESTAT", "SUCCESS", "tester@127.0.0.1"}},
        {"", {"", "", ""}},
        {"ONE", {"ONE", "", ""}},
    };
    for (const Case& c : cases) {
        Event_DATA got = deserialize(c.line);
        // Each expectation carries the input line, so a failure names the case it came from.
        EXPECT_EQ(got.type, c.want.type) << c.line;
        EXPECT_EQ(got.value, c.want.value) << c.line;
        EXPECT_EQ(got.text, c.want.text) << c.line;
    }
}

// Each notice toast reads value, one blank, then text. For example, "INFO 启动服务" has an empty text
// and gives "启动服务 ". The UPDATESTAT line between the two notices sets only the row's tooltip.
TEST_F(EventReaders, OneReadGivesToastsAndARowStateInOrder) {
    writeRaw(event_fd[1], "INFO 启动服务\nUPDATESTAT SUCCESS carol@dev.example\nERROR 服务启动失败\n");
    EXPECT_TRUE(toastsAre({"启动服务 ", "服务启动失败 "})) << ::testing::PrintToString(client.toasts());
    EXPECT_EQ(tooltipOf(row), "连接成功");
}

TEST_F(EventReaders, NoticeTextsKeepOneBlankBetweenTheFirstTwoWords) {
    // The unknown kind NOTAKIND and the empty last line are expected to give no toast. The blanks
    // in "a     b" fall between value and text, so they shrink to one.
    writeRaw(event_fd[1], "ERROR Permission denied\nSUCCESS a     b\nNOTAKIND x y\n\n");
    EXPECT_TRUE(toastsAre({"Permission denied", "a b"})) << ::testing::PrintToString(client.toasts());
}

TEST_F(EventReaders, ALineSplitAcrossReadsIsHandledOnceAndWhole) {
    writeRaw(event_fd[1], "INFO 第一 ");
    // The reader takes the head on its own before the tail arrives.
    runLoop(0.2);
    // This write completes the notice line but leaves the UPDATESTAT line open, so the row must
    // still show its first state, "未连接".
    writeRaw(event_fd[1], "半行\nUPDATESTAT DISCONNECTED carol@dev.");
    runLoop(0.2);
    EXPECT_EQ(tooltipOf(row), "未连接");
    writeRaw(event_fd[1], "example\n");
    // Only the newline ends the line. DISCONNECTED then shows as "连接异常", and the toast "第一 半行"
    // proves the head was not handled on its own.
    EXPECT_TRUE(waitFor([&] { return tooltipOf(row) == "连接异常"; }));
    EXPECT_EQ(client.toasts(), (Texts{"第一 半行"}));
}

TEST_F(EventReaders, LinesTheGuiThreadWritesToAFullPipeWaitAndKeepTheirOrder) {
    // logLevel is set to 3 for the flood and restored at the end.
    const int saved = logLevel;
    logLevel = 3;
    // Far more than a pipe holds; the last line decides the state.
    const std::string line = "UPDATESTAT SUCCESS carol@dev.example";
    for (int i = 0; i < 4000; ++i) SendEvent(line);
    SendEvent("UPDATESTAT DISCONNECTED carol@dev.example");
    SendEvent("INFO 最后一行");
    // The notice is the last line, so its toast arriving means every UPDATESTAT line before it was
    // read. Those lines make no toasts.
    EXPECT_TRUE(toastsAre({"最后一行 "}));
    EXPECT_EQ(tooltipOf(row), "连接异常");
    logLevel = saved;
}

// The answer 0 is Yes. The question joins user and host with "_", and runLoop leaves time for a
// password dialog that must not appear, because there is no row "gone".
TEST_F(EventReaders, YesForADeletedRowOpensNothing) {
    DialogAnswers answers({0});
    writeRaw(event_choicefd[1], "CHANNELCLEAR gone dev.example\n");
    EXPECT_TRUE(waitFor([&] { return answers.questions.size() == 1; }));
    runLoop(0.3);
    EXPECT_EQ(answers.questions, (Texts{"gone_dev.example隧道异常，是否重新创建连接？"}));
    EXPECT_TRUE(answers.passwordTitles.empty());
}

TEST_F(EventReaders, TheLinesAfterAnAnsweredQuestionAreStillHandled) {
    // Yes reopens the row (its password dialog is cancelled); the next
    // question of the same read is still asked, and so is one after a No.
    DialogAnswers answers({0, 1, 1});
    writeRaw(event_choicefd[1],
             "CHANNELCLEAR carol dev.example\nCHANNELCLEAR carol other\nCHANNELCLEAR gone dev.example\n");
    EXPECT_TRUE(waitFor([&] { return answers.questions.size() == 3; }))
        << ::testing::PrintToString(answers.questions);
    // Only the first question, answered Yes for an existing row, leads to a password dialog.
    EXPECT_EQ(answers.passwordTitles, (Texts{"打开远程连接:carol_dev.example"}));
    EXPECT_EQ(answers.questions, (Texts{"carol_dev.example隧道异常，是否重新创建连接？",
                                        "carol_other隧道异常，是否重新创建连接？",
                                        "gone_dev.example隧道异常，是否重新创建连接？"}));
}

TEST_F(EventReaders, YesReopensTheFirstOfTwoRowsWithTheSameId) {
    // The later row's record names another host, so its open would say so.
    TableItem* later = client.addRow("carol", "dev.example");
    ASSERT_NE(later, nullptr);
    // The later row now points at a record on the stack. It is removed below, while that record
    // still lives, because TearDown removes only row.
    ConnectNode elsewhere("carol", "elsewhere.example", 8080);
    later->setNode(&elsewhere);
    DialogAnswers answers({0});
    writeRaw(event_choicefd[1], "CHANNELCLEAR carol dev.example\n");
    EXPECT_TRUE(waitFor([&] { return answers.passwordTitles.size() == 1; }));
    EXPECT_EQ(answers.passwordTitles, (Texts{"打开远程连接:carol_dev.example"}));
    pthread_rwlock_wrlock(&itemlist_lock);
    later->delete_item();
    pthread_rwlock_unlock(&itemlist_lock);
}
