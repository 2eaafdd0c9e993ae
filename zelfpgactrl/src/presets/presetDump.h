// The preset archive as it is uploaded: a data URL whose base64 text is a
// gzip'd tar holding preset files P0..P100 (as "Pn" or "./Pn"). Everything is
// checked before anything on the flash changes.
#pragma once

#include <cstddef>
#include <map>
#include <string>

constexpr std::size_t maxDumpBytes = 8u << 20;              // decoded upload
constexpr std::size_t maxDumpBase64 = (maxDumpBytes + 2) / 3 * 4;  // its base64 text
constexpr std::size_t maxTarBytes = 8u << 20;               // the tar, unpacked

struct presetArchive {
    std::string compressed;                 // the decoded upload
    std::map<unsigned, std::string> files;  // preset number -> file contents
};

// The bytes after "base64,": canonical base64 (RFC 4648 alphabet, "=" only
// as the final padding, length a multiple of 4) of at most maxDumpBytes.
bool decodeUpload(const std::string& upload, std::string& bytes);

// The members of a gzip'd tar that unpacks to at most maxTarBytes: at least
// one, each a regular file named Pn or ./Pn (n = 0..100, no leading zeros),
// no name twice, each at most the size a preset file is read to.
bool readPresetTar(const std::string& compressed, std::map<unsigned, std::string>& files);

// decodeUpload, then readPresetTar.
bool readUpload(const std::string& upload, presetArchive& archive);

// Replaces the presets in dir with the archive's: its files are written into
// a temporary directory inside dir first, then every preset file is removed
// and the new ones moved in. False, errno telling why, when they could not be
// written (the old presets stay) or not all could be moved.
bool installPresets(const std::string& dir, const presetArchive& archive);
