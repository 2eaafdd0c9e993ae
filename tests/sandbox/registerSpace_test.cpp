// The sandbox's /dev/mem stand-in: mapped at the unit's physical addresses,
// shared between processes, and the writable paths stay inside the sandbox.
#include "support/registerAddresses.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <string>

namespace {

struct Mapping {
    // Maps `size` bytes of /dev/mem at a physical address, shared between processes; base stays
    // MAP_FAILED if open or mmap fails, and the destructor undoes only the steps that succeeded.
    Mapping(off_t address, size_t size) : size(size)
    {
        fd = open("/dev/mem", O_RDWR);
        if (fd != -1)
            base = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, address);
    }
    ~Mapping()
    {
        if (base != MAP_FAILED)
            munmap(base, size);
        if (fd != -1)
            close(fd);
    }
    // Volatile, so each access goes to the shared memory, which another process may change.
    volatile uint32_t* words() const { return static_cast<volatile uint32_t*>(base); }

    size_t size;
    int fd = -1;
    void* base = MAP_FAILED;
};

TEST(RegisterSpace, CoversEveryWindowOfTheUnit)
{
    struct stat st {};
    ASSERT_EQ(stat("/dev/mem", &st), 0);
    // The file's size reaches spaceEnd, so every register window lies inside it.
    EXPECT_EQ(st.st_size, testRegisters::spaceEnd);

    for (off_t address : {testRegisters::ioStatus, testRegisters::control, testRegisters::releaseCoeffs,
                          testRegisters::routing}) {
        Mapping window(address, 4096);
        ASSERT_NE(window.base, MAP_FAILED) << std::hex << address;
        EXPECT_EQ(window.words()[0], 0u) << "registers start cleared";
    }
}

TEST(RegisterSpace, AnotherProcessSeesTheSameWords)
{
    Mapping control(testRegisters::control, 4096);
    ASSERT_NE(control.base, MAP_FAILED);
    // The parent writes word 1, and the child maps the window afresh and answers in word 0, which
    // checks both directions of the shared mapping.
    control.words()[1] = 0x01020000;

    pid_t child = fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        Mapping again(testRegisters::control, 4096);
        bool seen = again.base != MAP_FAILED && again.words()[1] == 0x01020000;
        if (seen)
            again.words()[0] = 1;
        // _exit leaves the child without running exit handlers or destructors; only its status
        // carries the result.
        _exit(seen ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(control.words()[0], 1u);
    // The sandbox's registers outlive this test: leave them cleared for the
    // tests that run after it in the same sandbox (a repeated run).
    control.words()[0] = 0;
    control.words()[1] = 0;
}

TEST(Sandbox, UnitPathsAreWritable)
{
    for (const char* path : {"/etc/hostname", "/usr/local/var/sandbox-probe", "/run/sandbox-probe",
                             "/mnt/sandbox-probe", "/home/sandbox-probe"}) {
        // Each path gets a probe line that must read back.
        std::ofstream(path) << "probe\n";
        std::ifstream in(path);
        std::string line;
        EXPECT_TRUE(std::getline(in, line) && line == "probe") << path;
    }
}

TEST(Sandbox, RunsInItsOwnNamespaces)
{
    EXPECT_EQ(getppid(), 1) << "the command is a child of the sandbox's own init";
    // Only loopback in a fresh network namespace.
    std::ifstream devices("/proc/net/dev");
    std::string line;
    int interfaces = 0;
    // The two header lines of /proc/net/dev have no colon and each interface line has one, so a
    // count of 1 means loopback alone.
    while (std::getline(devices, line))
        interfaces += line.find(':') != std::string::npos;
    EXPECT_EQ(interfaces, 1);
}

} // namespace
