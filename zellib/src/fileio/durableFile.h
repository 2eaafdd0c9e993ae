#pragma once

#include <optional>
#include <string>

#include <sys/types.h>

// Replaces dir/name with data so that a power cut or a crash at any moment
// leaves either the old file or the whole new one: the data goes to
// dir/.name.new (a name no "P*" pattern matches), is synced, renamed over the
// old file, and the directory is synced. Created with mode 0666 (before the
// umask), or with exactMode whatever the umask. On failure the temporary
// file is removed and false returned, errno telling why (ENOSPC: the file
// system is full).
bool replaceFileDurably(const std::string& dir, const std::string& name, const std::string& data,
                        std::optional<mode_t> exactMode = std::nullopt);

// Removes dir/name; a missing file counts as removed.
bool removeFile(const std::string& dir, const std::string& name);

// Makes a rename or removal in dir durable.
bool syncDirectory(const std::string& dir);
