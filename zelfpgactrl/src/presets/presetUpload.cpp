/*
 * Turns a browser upload into preset files. decodeUpload takes the base64 after a "base64," marker
 * and decodes it under size limits. gunzip unpacks the gzip stream into a tar image of at most
 * maxTarBytes. readPresetTar then accepts only regular members named P followed by a number below
 * presetSlots, each within presetFileLimit and each slot once. readUpload chains these and fills
 * the presetArchive with the compressed bytes and a map from slot number to file content. Any
 * failed check rejects the whole upload.
 */
#include "presets/presetDump.h"
#include "presets/presetFile.h"

#include <archive.h>
#include <archive_entry.h>
#include <openssl/evp.h>

#include <cstring>
#include <memory>

namespace {

bool isBase64Letter(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

// "Pn" or "./Pn", n = 0..100 in decimal without leading zeros.
bool presetMemberName(const char* name, unsigned& n)
{
    if (!name)
        return false;
    if (std::strncmp(name, "./", 2) == 0)
        name += 2;
    // Leading zeros are refused: "P0" passes but "P01" does not, because a first digit of 0 must
    // be the last character.
    if (name[0] != 'P' || name[1] < '0' || name[1] > '9' || (name[1] == '0' && name[2] != '\0'))
        return false;
    unsigned value = 0;
    for (const char* p = name + 1; *p; ++p) {
        // p - name counts from the P, so at most three digits are read: "P100" goes on to the
        // range check, while "P1000" is refused before value can grow.
        if (*p < '0' || *p > '9' || p - name > 3)
            return false;
        value = value * 10 + static_cast<unsigned>(*p - '0');
    }
    n = value;
    return value < presetSlots;
}

using archivePtr = std::unique_ptr<archive, int (*)(archive*)>;

// The gzip stream decompressed, or false when it is not gzip, is damaged or
// truncated, or unpacks to more than `limit` bytes.
bool gunzip(const std::string& compressed, std::size_t limit, std::string& out)
{
    // The raw format with the gzip filter makes libarchive present the whole decompressed stream
    // as a single data entry.
    archivePtr a(archive_read_new(), archive_read_free);
    if (!a || archive_read_support_filter_gzip(a.get()) != ARCHIVE_OK ||
        archive_read_support_format_raw(a.get()) != ARCHIVE_OK ||
        archive_read_open_memory(a.get(), compressed.data(), compressed.size()) != ARCHIVE_OK)
        return false;
    archive_entry* entry = nullptr;
    // The filter count includes libarchive's pass-through filter, so a count of 2 with filter 0
    // being gzip means exactly one gzip layer; plain or otherwise compressed input is refused.
    if (archive_read_next_header(a.get(), &entry) != ARCHIVE_OK || archive_filter_count(a.get()) != 2 ||
        archive_filter_code(a.get(), 0) != ARCHIVE_FILTER_GZIP)
        return false;
    out.clear();
    char buf[16384];
    for (;;) {
        const la_ssize_t n = archive_read_data(a.get(), buf, sizeof buf);
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        // Checked before appending, so out never exceeds limit; a stream of exactly limit bytes is
        // accepted.
        if (out.size() + static_cast<std::size_t>(n) > limit)
            return false;
        out.append(buf, static_cast<std::size_t>(n));
    }
}

// One member's data: exactly its header's size, at most presetFileLimit.
bool readMember(archive* a, archive_entry* entry, std::string& data)
{
    // Only regular files with a known size are read; hard links, symlinks and entries without a
    // size field are refused.
    if (archive_entry_filetype(entry) != AE_IFREG || archive_entry_hardlink(entry) ||
        archive_entry_symlink(entry) || !archive_entry_size_is_set(entry))
        return false;
    const la_int64_t size = archive_entry_size(entry);
    if (size < 0 || size > static_cast<la_int64_t>(presetFileLimit))
        return false;
    data.resize(static_cast<std::size_t>(size));
    std::size_t got = 0;
    while (got < data.size()) {
        const la_ssize_t n = archive_read_data(a, &data[got], data.size() - got);
        if (n <= 0)
            return false;
        got += static_cast<std::size_t>(n);
    }
    // One more read must report end of data; any leftover byte means the member is longer than its
    // header says.
    char extra;
    return archive_read_data(a, &extra, 1) == 0;
}

}  // namespace

bool decodeUpload(const std::string& upload, std::string& bytes)
{
    static const char marker[] = "base64,";
    const std::size_t at = upload.find(marker);
    if (at == std::string::npos)
        return false;
    // sizeof marker counts the terminating NUL, hence the - 1 to skip just the seven marker
    // characters.
    const char* text = upload.data() + at + sizeof marker - 1;
    const std::size_t length = upload.size() - at - (sizeof marker - 1);
    // Base64 comes in groups of four characters, so the length must be a nonzero multiple of 4.
    if (length == 0 || length % 4 != 0 || length > maxDumpBase64)
        return false;
    std::size_t padding = 0;
    // A trailing "=" means one padding byte and "==" means two; 8 characters ending in "==" decode
    // to 8 / 4 * 3 - 2 = 4 bytes.
    if (text[length - 1] == '=')
        padding = text[length - 2] == '=' ? 2 : 1;
    // Padding is excluded from this check, so any other "=" or any character outside the alphabet
    // fails.
    for (std::size_t i = 0; i < length - padding; ++i)
        if (!isBase64Letter(static_cast<unsigned char>(text[i])))
            return false;
    const std::size_t decoded = length / 4 * 3 - padding;
    if (decoded > maxDumpBytes)
        return false;
    // EVP_DecodeBlock decodes the padding as zero bytes: they are cut off.
    bytes.resize(length / 4 * 3);
    const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(&bytes[0]),
                                  reinterpret_cast<const unsigned char*>(text), static_cast<int>(length));
    // EVP_DecodeBlock returns the full group count including the padding bytes, or -1 on bad
    // input; anything else is refused.
    if (n != static_cast<int>(length / 4 * 3))
        return false;
    bytes.resize(decoded);
    return true;
}

bool readPresetTar(const std::string& compressed, std::map<unsigned, std::string>& files)
{
    std::string tar;
    if (!gunzip(compressed, maxTarBytes, tar))
        return false;
    archivePtr a(archive_read_new(), archive_read_free);
    if (!a || archive_read_support_format_tar(a.get()) != ARCHIVE_OK ||
        archive_read_open_memory(a.get(), tar.data(), tar.size()) != ARCHIVE_OK)
        return false;
    files.clear();
    for (;;) {
        archive_entry* entry = nullptr;
        const int r = archive_read_next_header(a.get(), &entry);
        // Reaching the end succeeds only if at least one preset member was read.
        if (r == ARCHIVE_EOF)
            return !files.empty();
        unsigned n = 0;
        std::string data;
        // A bad header, an unexpected name, a duplicate slot or a bad member fails the whole
        // archive rather than being skipped.
        if (r != ARCHIVE_OK || !presetMemberName(archive_entry_pathname(entry), n) || files.count(n) ||
            !readMember(a.get(), entry, data))
            return false;
        files.emplace(n, std::move(data));
    }
}

bool readUpload(const std::string& upload, presetArchive& archive)
{
    // archive.compressed keeps the decoded bytes even when the tar read then fails.
    return decodeUpload(upload, archive.compressed) && readPresetTar(archive.compressed, archive.files);
}
