#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <vector>

// The sandbox's "/dev/mem" stand-in seen from the test: words at physical
// addresses, read and written with pread/pwrite beside the code's own
// mapping. Refuses anything but a plain file, so a test run outside the
// sandbox never touches real physical memory.
class registerFile {
public:
    registerFile()
    {
        struct stat st {};
        if (stat("/dev/mem", &st) != 0 || !S_ISREG(st.st_mode)) {
            ADD_FAILURE() << "/dev/mem is not the sandbox's stand-in: run inside the unit sandbox (zel-sandbox)";
            return;
        }
        fd = open("/dev/mem", O_RDWR);
    }
    ~registerFile()
    {
        if (fd != -1)
            close(fd);
    }
    registerFile(const registerFile&) = delete;
    registerFile& operator=(const registerFile&) = delete;

    bool ready() const { return fd != -1; }

    uint32_t word(uint32_t address) const
    {
        uint32_t w = 0;
        EXPECT_EQ(pread(fd, &w, sizeof w, address), static_cast<ssize_t>(sizeof w));
        return w;
    }
    int32_t signedWord(uint32_t address) const { return static_cast<int32_t>(word(address)); }
    float floatWord(uint32_t address) const
    {
        const uint32_t w = word(address);
        float f;
        std::memcpy(&f, &w, sizeof f);
        return f;
    }

    void setWord(uint32_t address, uint32_t w)
    {
        EXPECT_EQ(pwrite(fd, &w, sizeof w, address), static_cast<ssize_t>(sizeof w));
    }
    void setFloat(uint32_t address, float f)
    {
        uint32_t w;
        std::memcpy(&w, &f, sizeof w);
        setWord(address, w);
    }

    // Sets every word of [address, address + bytes) to the pattern, so that
    // words the code must leave alone are told apart from written zeros.
    void fill(uint32_t address, uint32_t bytes, uint32_t pattern)
    {
        const std::vector<uint32_t> words(bytes / 4, pattern);
        EXPECT_EQ(pwrite(fd, words.data(), bytes, address), static_cast<ssize_t>(bytes));
    }

    std::vector<uint32_t> snapshot(uint32_t address, uint32_t bytes) const
    {
        std::vector<uint32_t> words(bytes / 4);
        EXPECT_EQ(pread(fd, words.data(), bytes, address), static_cast<ssize_t>(bytes));
        return words;
    }

private:
    int fd = -1;
};
