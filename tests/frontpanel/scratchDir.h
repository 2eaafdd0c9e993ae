/*
 * Gives a test its own new directory under /tmp, writes files into it on request, and deletes the
 * directory with everything in it when the object goes out of scope.
 */
#pragma once

#include <stdlib.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

// A temporary directory for a test's files, removed with them afterwards.
struct scratchDir {
    scratchDir()
    {
        // mkdtemp rewrites the XXXXXX in place, so the pattern must be a writable array. On
        // failure the test is marked failed and path falls back to /tmp.
        char pattern[] = "/tmp/zelfpXXXXXX";
        const char* made = mkdtemp(pattern);
        EXPECT_NE(made, nullptr);
        path = made ? made : "/tmp";
    }
    ~scratchDir()
    {
        // The error_code overload keeps the destructor from throwing when removal fails.
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }

    // Replaces any file of that name and returns its full path; a failed write marks the test
    // failed without stopping it.
    std::string write(const std::string& name, const std::vector<uint8_t>& data) const
    {
        const std::string file = path + "/" + name;
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
        EXPECT_TRUE(out.flush()) << file;
        return file;
    }

    std::string path;
};
