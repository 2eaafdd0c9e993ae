#pragma once

// Where the unit keeps its presets and their archive.
constexpr const char* presetDirectory = "/mnt/fs";
constexpr const char* dumpDirectory = "/home/root";
constexpr const char* dumpPath = "/home/root/presetdump.bin";
constexpr const char* publishedDumpPath = "/usr/local/var/www/presetdump.bin";
