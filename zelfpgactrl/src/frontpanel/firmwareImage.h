#pragma once

#include <cstdint>

// The front panel's firmware file: two images, each after a 16-byte header
// (little-endian; image size at offset 4, CRC-8 of the image at 9, a non-zero
// tag at 12). Whatever follows image 2 (the rest of the flash partition it
// was copied from) is sent with it.
namespace firmwareImage {

constexpr int headerSize = 16;
// The two image sizes plus both headers stay below 1 MiB.
constexpr uint64_t imagesLimit = 1048576;
// The whole file goes out in 512-byte blocks numbered 1 to 65535, the last
// one shorter than 512 bytes (empty for a multiple of 512).
constexpr uint64_t maxFileSize = 65535ull * 512 - 1;

// True when the file at path holds two images that pass their checks and
// the file fits the transfer. Sizes are taken in 64 bits and checked against
// the file's length before anything is read; the CRCs are computed in
// chunks.
bool isValid(const char* path);

} // namespace firmwareImage
