// The command lines of ConfigManager::sshpass_cmd, word for word, as a
// stand-in ssh or scp records them.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ConfigManager.h"
#include "ManagerHome.h"
#include "RecordingProgram.h"
#include "ScopedVariable.h"
#include "ShellQuote.h"
#include "TestSupport.h"

using testsupport::RecordingProgram;
using testsupport::ScopedVariable;

namespace {

using Words = std::vector<std::string>;

}  // namespace

// Each case runs sshpass_cmd with a recording ssh or scp first in PATH and compares the words it
// received. The expected words are the login options, then the shared connection bounds, then the
// port flag (-p for ssh, -P for scp), "--", and the arguments split back into words.
TEST(SshCommandLine, EachLoginAndProgramGetsItsWords) {
    testsupport::ManagerHome home;
    ConfigManager* manager = ConfigManager::getInstance(true);
    ASSERT_TRUE(manager->initconfig());
    // The key path holds a space, quotes and a command substitution, so the word after -i matches
    // only if the command line quotes it as one word.
    std::string key = home.file("key dir/id 'x' $(y)");
    const Words bounds = {"-o", "ConnectTimeout=8", "-o", "ServerAliveInterval=5", "-o", "ServerAliveCountMax=3"};
    Words passwordLogin = {"-q", "-o", "StrictHostKeyChecking=accept-new", "-o", "GSSAPIAuthentication=no",
                           "-o", "PreferredAuthentications=password"};
    Words keyLogin = {"-q", "-i", key, "-o", "StrictHostKeyChecking=accept-new", "-o", "GSSAPIAuthentication=no"};
    for (Words* login : {&passwordLogin, &keyLogin}) login->insert(login->end(), bounds.begin(), bounds.end());
    struct Case {
        std::string program;
        bool password;
        std::string arguments;
        Words tail;
    } cases[] = {
        {"ssh", true, "'u@h' 'bash -s' < /dev/null", {"-p", "2222", "--", "u@h", "bash -s"}},
        {"scp", true, "'/tmp/a b' 'u@h:c'", {"-P", "2222", "--", "/tmp/a b", "u@h:c"}},
        {"ssh", false, "'u@h' true", {"-p", "2222", "--", "u@h", "true"}},
        {"scp", false, "/dev/null 'u@h:c'", {"-P", "2222", "--", "/dev/null", "u@h:c"}},
    };
    for (const Case& c : cases) {
        // Found first in PATH: asks for the password when it logs in with one, as
        // ssh and scp do once they reach the host, then ends without a word.
        RecordingProgram program(c.program, c.password ? "\"$SSH_ASKPASS\" >/dev/null\n" : "");
        ScopedVariable path("PATH", program.path().substr(0, program.path().rfind('/')) + ":" + std::getenv("PATH"));
        ConnectNode node("u", "h", 8080);
        node.setPort(2222);
        // setRSAMethod(true) is expected to give the password options, and false the key options
        // with -i, as the expected words below show.
        node.setRSAMethod(c.password);
        node.setRSAPath(key);
        // The arguments are shell text. The ssh case's redirection from /dev/null leaves no word
        // behind, and '/tmp/a b' arrives as a single word.
        cmd_out result = manager->sshpass_cmd(c.program, c.arguments, "pw", &node);
        EXPECT_TRUE(result.status) << c.program;
        ASSERT_TRUE(program.waitForCalls(1)) << c.program;
        Words expected = c.password ? passwordLogin : keyLogin;
        expected.insert(expected.end(), c.tail.begin(), c.tail.end());
        EXPECT_EQ(program.calls()[0], expected) << c.program << (c.password ? " password" : " key");
    }
}

// A script on the row's host: fed to "bash -s" through ssh for a remote row,
// run here with its error output joined for the local one, whatever the kind.
TEST(SshCommandLine, AScriptRunsOverSshOrHereByTheRowsHost) {
    testsupport::ManagerHome home;
    ConfigManager* manager = ConfigManager::getInstance(true);
    ASSERT_TRUE(manager->initconfig());
    // This ssh runs the askpass program and then prints its standard input, so the output "ran
    // fed" shows that the script file's content went over ssh on stdin.
    RecordingProgram ssh("ssh", "\"$SSH_ASKPASS\" >/dev/null\nprintf 'ran %s\\n' \"$(cat)\"\n");
    ScopedVariable path("PATH", ssh.path().substr(0, ssh.path().rfind('/')) + ":" + std::getenv("PATH"));
    std::string script = home.file("script.sh");
    testsupport::writeFile(script, "fed");
    size_t calls = 0;
    for (RemoteCommand kind : {RemoteCommand::Status, RemoteCommand::Start, RemoteCommand::Deploy,
                               RemoteCommand::Clear}) {
        SCOPED_TRACE(static_cast<int>(kind));
        ConnectNode remote("u", "h", 8080);
        remote.setPort(2222);
        cmd_out fed = manager->runOnHost("u", "h", shellQuote(script) + " 'a b'", "pw", &remote, kind);
        EXPECT_TRUE(fed.status);
        EXPECT_EQ(fed.output, "ran fed\n");
        // calls grows by one per remote run, so this wait ends only once the current kind's ssh
        // call is recorded.
        ASSERT_TRUE(ssh.waitForCalls(++calls));
        Words words = ssh.calls().back();
        ASSERT_GE(words.size(), 5u);
        // The script's argument 'a b' follows "bash -s" as one word. The script path is not among
        // these last words, because its content goes on stdin.
        EXPECT_EQ(Words(words.end() - 5, words.end()), (Words{"2222", "--", "u@h", "bash -s", "a b"}));

        ConnectNode local("u", kLocalHost, 8080);
        cmd_out here = manager->runOnHost("u", kLocalHost, "echo out; echo err >&2", "", &local, kind);
        EXPECT_TRUE(here.status);
        EXPECT_EQ(here.output, "out\nerr\n");
        EXPECT_EQ(ssh.calls().size(), calls) << "ssh started for the local row";
    }
}
