#pragma once

#include "fwUpdate.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>

// Runs inside the unit sandbox: the update service's paths under /home/root
// and /usr/local are the sandbox's own. /tmp is the host's, shared with the
// other tests running at the same time: the archives are packed in a folder
// of this test's own.
class UpdateFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/zelupdate-test-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        scratch = pattern;
        ASSERT_EQ(sh("rm -rf /home/root/update* /home/root/zelupdate.tar.gz && mkdir -p "
                     "/home/root /usr/local/var/www"),
                  0);
    }

    void TearDown() override
    {
        if (!scratch.empty())
            sh("rm -rf '" + scratch + "'");
    }

    static int sh(const std::string& command) { return std::system(command.c_str()); }

    static void installScript(const std::string& path)
    {
        ASSERT_EQ(sh("install -m 0755 '" + path + "' /usr/local/var/www/fwupload.sh"), 0);
    }

    static std::string readFile(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        std::stringstream all;
        all << in.rdbuf();
        return all.str();
    }

    // A gzip'd tar of the files (path -> content) with their MANIFEST;
    // `prepare` runs in the folder before packing, to spoil the archive.
    std::string archive(const std::map<std::string, std::string>& files, const std::string& prepare = "") const
    {
        const std::string in = scratch + "/in";
        sh("rm -rf '" + in + "' && mkdir -p '" + in + "'");
        std::string names;
        for (const auto& [path, content] : files) {
            sh("mkdir -p \"$(dirname '" + in + "/" + path + "')\"");
            std::ofstream(in + "/" + path, std::ios::binary) << content;
            names += " '" + path + "'";
        }
        std::string pack = "cd '" + in + "' && sha256sum" + names + " > MANIFEST && " +
                           (prepare.empty() ? ":" : prepare) + " && tar -czf ../a.tar.gz .";
        EXPECT_EQ(sh(pack), 0) << pack;
        return readFile(scratch + "/a.tar.gz");
    }

    // Waits for the script to end; the limit is only a safety net. An
    // update that never started fails at once instead of waiting it out.
    static void waitFinished(fwUpdate& update)
    {
        ASSERT_NE(update.state, 0) << "no update was started";
        for (int i = 0; i < 12000 && update.state != 3; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_EQ(update.state, 3);
    }

    static std::string finished(const std::string& status)
    {
        return "<p>" + status + "</p>" + fwUpdate::finishedText;
    }

    std::string scratch;  // this test's own folder under /tmp
};

// With a stand-in for the unit's installation script, which has tests of
// its own: it keeps a copy of the archive it found and reports as the
// script does.
class UpdateTest : public UpdateFiles {
protected:
    void SetUp() override
    {
        UpdateFiles::SetUp();
        std::ofstream(scratch + "/fwupload.sh")
            << "#!/bin/sh\nprintf 'Checking the update archive<br/>'\n"
               "cp /home/root/zelupdate.tar.gz /home/root/update.received\n"
               "printf 'Installed; it is safe to switch off the unit now.\\n'\n";
        installScript(scratch + "/fwupload.sh");
    }

    static constexpr const char* scriptLines =
        "Checking the update archive<br/>Installed; it is safe to switch off the unit now.\n";
};
