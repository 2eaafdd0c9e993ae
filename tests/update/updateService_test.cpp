// A browser's update session with the real update service in the simulated
// unit, and the unit's own installation script.
#include "tests/update/updateFixture.h"
#include "websock/wsClient.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <memory>

namespace {

// The service takes one archive per run: each test starts a service of its
// own, so that a repeated run finds it fresh, and stops it as the unit does.
class UpdateService : public UpdateFiles {
protected:
    void SetUp() override
    {
        UpdateFiles::SetUp();
        service = fork();
        ASSERT_NE(service, -1);
        if (service == 0) {
            execl(UPDATE_PATH, UPDATE_PATH, static_cast<char*>(nullptr));
            _exit(127);
        }
    }

    void TearDown() override
    {
        if (service > 0) {
            kill(service, SIGINT);
            waitpid(service, nullptr, 0);
        }
        UpdateFiles::TearDown();
    }

    pid_t service = -1;
};

// The service may still be starting; the limit is only a safety net.
std::unique_ptr<wsClient> connectToService()
{
    for (int i = 0;; ++i) {
        try {
            return std::make_unique<wsClient>(8081, std::string("http://127.0.0.1"));
        } catch (const boost::system::system_error&) {
            if (i == 1000)
                throw;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
}

TEST_F(UpdateService, ABrowserUploadsTheArchiveAndFollowsTheStatusToTheEnd)
{
    ASSERT_EQ(readFile("/usr/local/var/www/fwupload.sh"), readFile(ZEL_SOURCE_DIR "/unit/fwupload.sh"));
    std::unique_ptr<wsClient> connection = connectToService();
    wsClient& browser = *connection;

    EXPECT_EQ(browser.ask("wsopen"), fwUpdate::fileInput);
    EXPECT_EQ(browser.ask(""), " ");
    std::string upload = archive({{"fw/zelapp", "new application"}});
    EXPECT_EQ(browser.ask(upload, true), fwUpdate::uploadedText);
    EXPECT_FALSE(browser.gotText);

    // Every answer until the end is empty (script not started yet) or the
    // status so far, which only grows. Each round waits a little: the limit
    // (a minute) is a safety net for a loaded machine, not a measure.
    std::string shown;
    std::string answer;
    for (int i = 0; i < 12000; ++i) {
        answer = browser.ask("status?");
        if (answer.size() >= std::strlen(fwUpdate::finishedText) &&
            answer.compare(answer.size() - std::strlen(fwUpdate::finishedText), std::string::npos,
                           fwUpdate::finishedText) == 0)
            break;
        if (answer.empty() || answer == " ") {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            continue;
        }
        ASSERT_EQ(answer.rfind("<p>", 0), 0u) << answer;
        std::string status = answer.substr(3, answer.size() - 7);
        ASSERT_EQ(status.compare(0, shown.size(), shown), 0) << "status shrank: " << shown << " -> " << status;
        shown = status;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // The unit's own script refuses what script/package did not make (and has
    // tests of its own): here an archive that begins with "./", not MANIFEST.
    const std::string final = "<p>Checking the update archive<br/>Checking the signature<br/>Update failed: the "
                              "archive does not begin with its MANIFEST. Nothing was changed; it is safe to switch "
                              "off the unit.\n</p>";
    EXPECT_EQ(answer, final + fwUpdate::finishedText);

    // One install per run: a second archive only gets the status.
    EXPECT_EQ(browser.ask(archive({{"fw/other", "x"}}), true), final + fwUpdate::finishedText);
    EXPECT_EQ(browser.ask("wsopen"), final + fwUpdate::finishedText);

    // A page from another site cannot reach the service.
    EXPECT_THROW(wsClient(8081, std::string("http://evil.example")), boost::system::system_error);
}

} // namespace
