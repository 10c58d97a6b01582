// SPDX-License-Identifier: MIT
// A reader of the compound file container (the OLE2 "structured storage" that Word 97-2003
// files live in). Every sector number, chain and size is checked against the input: a broken
// or hostile file gives an error, never a read outside it or an endless chain.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pkw::converter {

bool looksLikeCompoundFile(std::string_view bytes);

class CompoundFile {
public:
    // Reads the header, the sector allocation tables and the directory. The bytes must outlive
    // the object.
    static std::optional<CompoundFile> open(std::string_view bytes, std::string &error);

    bool hasStream(std::string_view name) const;
    // The whole stream of that name (ASCII, compared without case as the container does), or
    // nothing with the reason in `error`. The answer lies in the file's bytes themselves when
    // the stream's sectors follow one another (as a word processor writes a large stream), or
    // else in `storage`; it lives as long as both.
    std::optional<std::string_view> readStream(std::string_view name, std::string &storage,
                                               std::string &error) const;

private:
    struct Entry {
        std::string name;  // ASCII-folded name; other characters become '?'
        std::uint8_t type = 0;
        std::uint32_t start = 0;
        std::uint64_t size = 0;
    };

    CompoundFile() = default;
    // Follows a chain of sectors (all of it, or `size` bytes of it), checking every link. The
    // bytes are a view into the file when the sectors are consecutive, else copied into
    // `storage`; copyChain always copies.
    bool readChain(std::uint32_t start, std::uint64_t size, bool sizeKnown, std::string &storage,
                   std::string_view &view, std::string &error) const;
    bool copyChain(std::uint32_t start, std::uint64_t size, bool sizeKnown, std::string &out,
                   std::string &error) const;
    bool readMiniChain(std::uint32_t start, std::uint64_t size, std::string &out,
                       std::string &error) const;
    const Entry *find(std::string_view name) const;

    std::string_view _bytes;
    std::uint32_t _sectorSize = 512;
    std::uint32_t _miniSectorSize = 64;
    std::uint32_t _miniStreamCutoff = 4096;
    std::uint64_t _sectorCount = 0;
    std::vector<std::uint32_t> _fat;
    std::vector<std::uint32_t> _miniFat;
    std::vector<Entry> _entries;
    std::string _miniStream;
};

}  // namespace pkw::converter
