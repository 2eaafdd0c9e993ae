// fallbackMode comes from "/etc/hostname" when the design record is first
// used. The record is one per process, so every case reads it in a fresh
// child. Runs in the unit sandbox only: /etc is an overlay there.
#include "design/designRecord.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include <unistd.h>

namespace {

// present false removes /etc/hostname instead of writing it; fallbackMode is the value expected,
// returned as the child's exit code.
struct case_t {
    const char* what;
    bool present;
    std::string hostname;
    int fallbackMode;
};

const std::string marker = "ZEL_zynq_fallback";

// The marker is 17 bytes, so after 47 filler bytes it ends at byte 64 and after 48 it ends at byte
// 65, one past what is read.
const case_t cases[] = {
    {"the marker alone", true, marker + "\n", 1},
    {"the marker inside a longer name", true, "unit-" + marker + "-7\n", 1},
    {"the marker ending at byte 64", true, std::string(47, 'x') + marker, 1},
    {"the marker crossing byte 64", true, std::string(48, 'x') + marker, 0},
    {"an ordinary host name", true, "zel8d\n", 0},
    {"an empty file", true, "", 0},
    {"no file", false, "", 0},
};

// The DeathTest suffix makes googletest run these cases before the other suites, so the record has
// not yet been created in this process when each child starts.
class FallbackModeDeathTest : public testing::TestWithParam<case_t> {
protected:
    void SetUp() override
    {
        if (!std::getenv("ZEL_SANDBOX_STATE"))
            GTEST_SKIP() << "writes /etc/hostname: runs inside zel-sandbox only";
    }
};

// designRecord is used under designMutex here, as in every test shown.
int fallbackModeOfTheRecord()
{
    std::lock_guard lock(designMutex);
    return designRecord().fallbackMode;
}

TEST_P(FallbackModeDeathTest, ReadFromTheFirst64BytesOfTheHostName)
{
    const case_t& c = GetParam();
    // The file is written in the parent before EXPECT_EXIT, so the child sees it when it first
    // builds the record.
    if (c.present)
        std::ofstream("/etc/hostname", std::ios::trunc) << c.hostname;
    else
        ::unlink("/etc/hostname");
    // The child ends with the record's fallbackMode as its exit status, which carries only 0 to
    // 255; the cases expect 0 or 1.
    EXPECT_EXIT(std::exit(fallbackModeOfTheRecord()), testing::ExitedWithCode(c.fallbackMode), "") << c.what;
}

INSTANTIATE_TEST_SUITE_P(HostNames, FallbackModeDeathTest, testing::ValuesIn(cases));

TEST(DesignRecord, StartsWithEverythingOnAndNoDesign)
{
    if (!std::getenv("ZEL_SANDBOX_STATE"))
        GTEST_SKIP() << "reads /etc/hostname: runs inside zel-sandbox only";
    std::lock_guard lock(designMutex);
    zelDesign_t& d = designRecord();
    // The same address on each call: there is one record per process.
    EXPECT_EQ(&d, &designRecord());
    EXPECT_EQ(d.globalLearn, 1.0);
    EXPECT_EQ(d.globalOn, 1.0);
    EXPECT_EQ(d.numBiquads, 0u);
    EXPECT_EQ(d.samplerate, 0.0);
    EXPECT_TRUE(d.pmix.empty() && d.lcoeff.empty());
}

}  // namespace
