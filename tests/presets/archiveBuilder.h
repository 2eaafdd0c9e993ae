/*
 * Builds test uploads in memory with libarchive. tarOf writes each tarMember as a pax entry into a
 * std::string through the append callback. gzipOf wraps any bytes in one gzip stream, and tarGz
 * chains the two. dataUrl base64-encodes bytes with OpenSSL behind an octet-stream data URL
 * prefix. A member's type and target together choose between a regular file with contents, a
 * symbolic link and a hard link.
 */
#pragma once

#include <archive.h>
#include <archive_entry.h>
#include <openssl/evp.h>

#include <string>
#include <utility>
#include <vector>

// Builds the archives an upload may carry: gzip'd tars with any members.
struct tarMember {
    // type defaults to a regular file; a regular member with a non-empty target is written as a
    // hard link rather than as a file with contents.
    tarMember(std::string name, std::string data, unsigned type = AE_IFREG, std::string target = "")
        : name(std::move(name)), data(std::move(data)), type(type), target(std::move(target))
    {
    }
    std::string name;
    std::string data;
    unsigned type;
    std::string target;  // of a symbolic or hard link
};

namespace archiveBuilder {

// libarchive write callback: appends each block to the std::string passed as client data and
// reports all n bytes taken, so the writer never sees a short write.
inline la_ssize_t append(archive*, void* out, const void* buf, size_t n)
{
    static_cast<std::string*>(out)->append(static_cast<const char*>(buf), n);
    return static_cast<la_ssize_t>(n);
}

}  // namespace archiveBuilder

// A tar (pax) of the members, uncompressed.
inline std::string tarOf(const std::vector<tarMember>& members)
{
    std::string out;
    archive* a = archive_write_new();
    archive_write_set_format_pax_restricted(a);
    // Without this, libarchive pads the last block to its full block size; with 1 the output ends
    // right after the final record.
    archive_write_set_bytes_in_last_block(a, 1);
    archive_write_open(a, &out, nullptr, archiveBuilder::append, nullptr);
    for (const tarMember& m : members) {
        // Only a regular entry without a target carries bytes; symbolic and hard links get size 0
        // and no data write.
        const bool plainFile = m.type == AE_IFREG && m.target.empty();
        archive_entry* e = archive_entry_new();
        archive_entry_set_pathname(e, m.name.c_str());
        archive_entry_set_filetype(e, m.type);
        archive_entry_set_perm(e, 0644);
        if (m.type == AE_IFLNK)
            archive_entry_set_symlink(e, m.target.c_str());
        if (m.type == AE_IFREG && !m.target.empty())
            archive_entry_set_hardlink(e, m.target.c_str());
        // The header's size must match what archive_write_data then writes, so links declare 0
        // even if data was given.
        archive_entry_set_size(e, plainFile ? static_cast<la_int64_t>(m.data.size()) : 0);
        archive_write_header(a, e);
        if (plainFile)
            archive_write_data(a, m.data.data(), m.data.size());
        archive_entry_free(e);
    }
    archive_write_close(a);
    archive_write_free(a);
    return out;
}

// bytes as one gzip stream.
inline std::string gzipOf(const std::string& bytes)
{
    std::string out;
    archive* a = archive_write_new();
    archive_write_add_filter_gzip(a);
    // The raw format writes the entry's data with no tar header, so the result is just the gzip of
    // bytes; the single entry only needs a file type.
    archive_write_set_format_raw(a);
    archive_write_set_bytes_in_last_block(a, 1);
    archive_write_open(a, &out, nullptr, archiveBuilder::append, nullptr);
    archive_entry* e = archive_entry_new();
    archive_entry_set_filetype(e, AE_IFREG);
    archive_write_header(a, e);
    archive_write_data(a, bytes.data(), bytes.size());
    archive_entry_free(e);
    archive_write_close(a);
    archive_write_free(a);
    return out;
}

inline std::string tarGz(const std::vector<tarMember>& members)
{
    return gzipOf(tarOf(members));
}

inline std::string dataUrl(const std::string& bytes)
{
    // Base64 takes 4 characters per 3-byte group, rounded up, plus one for the NUL EVP_EncodeBlock
    // appends: 5 bytes give 4*((5+2)/3)=8 characters, so 9 are reserved.
    std::string text(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(&text[0]),
                                  reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    // n counts the characters without the NUL, so resizing drops it and the spare byte.
    text.resize(static_cast<std::size_t>(n));
    return "data:application/octet-stream;base64," + text;
}
