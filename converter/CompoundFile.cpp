// SPDX-License-Identifier: MIT
#include "converter/CompoundFile.h"

#include <algorithm>
#include <cctype>

#include "converter/Memory.h"

namespace pkw::converter {
namespace {

// Reads named streams out of a compound file, whose sectors are chained through an allocation
// table. open() checks the header, then loads the allocation table, the directory, the mini stream
// and the mini table; the allocation table comes first because the other three are chains followed
// through it. Afterwards readStream() looks a name up in the directory and gathers its bytes from
// mini sectors when the stream is under 4096 bytes, from regular sectors otherwise. A large stream
// lying in consecutive sectors is answered as a view of the file's bytes, without a copy. Failures
// leave a message in error.
constexpr std::uint32_t kEndOfChain = 0xFFFFFFFE;
constexpr std::uint32_t kFreeSector = 0xFFFFFFFF;
// Numbers above this are markers, such as the two before it, and do not name a sector to read.
constexpr std::uint32_t kMaxRegularSector = 0xFFFFFFFA;
constexpr std::uint8_t kStreamEntry = 2;
constexpr std::uint8_t kRootEntry = 5;
constexpr size_t kHeaderDIFATEntries = 109;

// Little-endian and unchecked: the caller makes sure that both bytes exist. The casts to unsigned
// char keep a byte such as 0xE1 from being widened as a negative number.
std::uint16_t u16(std::string_view b, size_t at)
{
    return static_cast<std::uint16_t>(static_cast<unsigned char>(b[at]) |
                                      (static_cast<unsigned char>(b[at + 1]) << 8));
}

std::uint32_t u32(std::string_view b, size_t at)
{
    return static_cast<std::uint32_t>(u16(b, at)) |
           (static_cast<std::uint32_t>(u16(b, at + 2)) << 16);
}

std::uint64_t u64(std::string_view b, size_t at)
{
    return static_cast<std::uint64_t>(u32(b, at)) |
           (static_cast<std::uint64_t>(u32(b, at + 4)) << 32);
}

bool sameName(std::string_view a, std::string_view b)
{
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
               return std::tolower(x) == std::tolower(y);
           });
}

}  // namespace

bool looksLikeCompoundFile(std::string_view bytes)
{
    return bytes.starts_with("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1");
}

std::optional<CompoundFile> CompoundFile::open(std::string_view bytes, std::string &error)
{
    // The header fields read below all lie in the first 512 bytes: the last table slot, number
    // 108, starts at 0x4C + 432 = 508 and ends at 512.
    if (bytes.size() < 512 || !looksLikeCompoundFile(bytes)) {
        error = looksLikeCompoundFile(bytes) ? "truncated compound file" : "not a compound file";
        return std::nullopt;
    }
    CompoundFile file;
    file._bytes = bytes;
    std::uint16_t sectorShift = u16(bytes, 0x1E);
    std::uint16_t miniSectorShift = u16(bytes, 0x20);
    if ((sectorShift != 9 && sectorShift != 12) || miniSectorShift != 6) {
        error = "compound file with an unknown sector size";
        return std::nullopt;
    }
    file._sectorSize = 1u << sectorShift;
    file._miniSectorSize = 1u << miniSectorShift;
    file._miniStreamCutoff = u32(bytes, 0x38);
    // The boundary is 4096 whatever the header holds: readStream() takes a stream of 4095 bytes
    // from the mini stream and one of 4096 from regular sectors.
    if (file._miniStreamCutoff != 4096)
        file._miniStreamCutoff = 4096;
    // Keeps the subtraction below from wrapping under zero when sectors are 4096 bytes. A
    // 1300-byte file with 512-byte sectors has (788 + 511) / 512 = 2 sectors, the second one
    // partial.
    if (bytes.size() < file._sectorSize) {
        error = "truncated compound file";
        return std::nullopt;
    }
    // Sectors follow the header, which takes one sector's room; a last partial sector counts.
    file._sectorCount = (bytes.size() - file._sectorSize + file._sectorSize - 1) / file._sectorSize;

    std::uint32_t fatSectorCount = u32(bytes, 0x2C);
    std::uint32_t firstDirectorySector = u32(bytes, 0x30);
    std::uint32_t firstMiniFatSector = u32(bytes, 0x3C);
    std::uint32_t miniFatSectorCount = u32(bytes, 0x40);
    std::uint32_t firstDIFATSector = u32(bytes, 0x44);
    std::uint32_t difatSectorCount = u32(bytes, 0x48);
    // No table can take more sectors than the file has, so this bounds the reserve and the loops
    // below by the file's real size.
    if (fatSectorCount > file._sectorCount || difatSectorCount > file._sectorCount ||
        miniFatSectorCount > file._sectorCount) {
        error = "compound file with impossible table sizes";
        return std::nullopt;
    }

    // The sectors of the allocation table: 109 in the header, the rest in a chain of DIFAT
    // sectors whose last slot points to the next.
    std::vector<std::uint32_t> fatSectors;
    fatSectors.reserve(fatSectorCount);
    for (size_t i = 0; i < kHeaderDIFATEntries && fatSectors.size() < fatSectorCount; ++i) {
        fatSectors.push_back(u32(bytes, 0x4C + 4 * i));
    }
    const size_t entriesPerSector = file._sectorSize / 4;
    std::uint32_t difat = firstDIFATSector;
    // A 512-byte DIFAT sector gives 127 numbers, its last four bytes being the link. The counter
    // ends the loop even if the links lead back to an earlier sector.
    for (std::uint32_t n = 0; n < difatSectorCount && fatSectors.size() < fatSectorCount; ++n) {
        if (difat > kMaxRegularSector || difat >= file._sectorCount) {
            error = "compound file with a broken DIFAT chain";
            return std::nullopt;
        }
        // The + 1 skips the header: with 512-byte sectors, sector 3 starts at byte 2048.
        size_t offset = (static_cast<size_t>(difat) + 1) * file._sectorSize;
        if (offset + file._sectorSize > bytes.size()) {
            error = "truncated compound file";
            return std::nullopt;
        }
        for (size_t i = 0; i + 1 < entriesPerSector && fatSectors.size() < fatSectorCount; ++i) {
            fatSectors.push_back(u32(bytes, offset + 4 * i));
        }
        difat = u32(bytes, offset + file._sectorSize - 4);
    }
    if (fatSectors.size() < fatSectorCount) {
        error = "compound file with a short DIFAT";
        return std::nullopt;
    }
    file._fat.reserve(fatSectors.size() * entriesPerSector);
    // Joined in this order, the sectors form one array in which entry n names the sector that
    // follows sector n.
    for (std::uint32_t sector : fatSectors) {
        size_t offset = (static_cast<size_t>(sector) + 1) * file._sectorSize;
        // Markers and sectors cut short by the end of the file are refused, so the reads below
        // stay inside bytes.
        if (sector > kMaxRegularSector || offset + file._sectorSize > bytes.size()) {
            error = "compound file with an allocation table outside the file";
            return std::nullopt;
        }
        for (size_t i = 0; i < entriesPerSector; ++i)
            file._fat.push_back(u32(bytes, offset + 4 * i));
    }

    std::string directoryStorage;
    std::string_view directory;
    // Needs the sector count and allocation table set above. The directory's length is not known,
    // so its chain is followed to the end marker; the view may point into directoryStorage, which
    // has to outlive it.
    if (!file.readChain(firstDirectorySector, 0, /*sizeKnown=*/false, directoryStorage, directory,
                        error)) {
        return std::nullopt;
    }
    bool version3 = u16(bytes, 0x1A) == 3;
    for (size_t at = 0; at + 128 <= directory.size(); at += 128) {
        Entry entry;
        // The length is in bytes, two to a unit, and is capped at the 64 the name field holds, so
        // that a larger value cannot run into the fields after it.
        std::uint16_t nameBytes = std::min<std::uint16_t>(u16(directory, at + 64), 64);
        for (size_t i = 0; i + 1 < nameBytes; i += 2) {
            std::uint16_t unit = u16(directory, at + i);
            if (unit == 0)
                break;
            // Units from 0x80 up become '?', so only ASCII names are kept exactly for find().
            entry.name.push_back(unit < 0x80 ? static_cast<char>(unit) : '?');
        }
        entry.type = static_cast<std::uint8_t>(directory[at + 66]);
        entry.start = u32(directory, at + 116);
        // Version 3 takes the low four bytes of the size and ignores whatever stands in the upper
        // four.
        entry.size = version3 ? u32(directory, at + 120) : u64(directory, at + 120);
        file._entries.push_back(std::move(entry));
    }
    if (file._entries.empty() || file._entries.front().type != kRootEntry) {
        error = "compound file without a root entry";
        return std::nullopt;
    }

    // The mini stream (held by the root entry) and its table carry the small streams.
    const Entry &root = file._entries.front();
    // Has to follow the directory, as the root entry tells where the mini stream starts and how
    // long it is. Without one _miniStream stays empty, and readMiniChain() then fails for any size
    // above 0.
    if (root.size > 0 && root.start != kEndOfChain) {
        if (!file.copyChain(root.start, root.size, /*sizeKnown=*/true, file._miniStream, error)) {
            return std::nullopt;
        }
    }
    if (miniFatSectorCount > 0 && firstMiniFatSector != kEndOfChain) {
        std::string tableStorage;
        std::string_view table;
        if (!file.readChain(firstMiniFatSector, 0, /*sizeKnown=*/false, tableStorage, table,
                            error)) {
            return std::nullopt;
        }
        for (size_t at = 0; at + 4 <= table.size(); at += 4)
            file._miniFat.push_back(u32(table, at));
    }
    return file;
}

// Walks a chain up to its size if that is known, to the end marker if not. While sectors are
// consecutive it only counts bytes; at the first gap it copies the run so far into storage and
// appends from then on. For the chain 5, 6, 9 with 512-byte sectors, the 1024 bytes of 5 and 6 are
// copied on reaching 9. The view lies in the file's bytes or in storage, and is good only while
// that one lives unchanged.
bool CompoundFile::readChain(std::uint32_t start, std::uint64_t size, bool sizeKnown,
                             std::string &storage, std::string_view &view, std::string &error) const
{
    storage.clear();
    view = {};
    if (sizeKnown && size > _bytes.size()) {
        error = "compound file stream larger than the file";
        return false;
    }
    // A sector may be used once per walk, so a table that loops ends in an error, not in an
    // endless walk.
    std::vector<bool> visited(_fat.size(), false);
    size_t gathered = 0;     // bytes of the chain so far
    size_t firstOffset = 0;  // where its first sector lies
    bool first = true;
    bool copying = false;  // since a sector that does not follow the one before
    std::uint32_t previous = 0;
    std::uint32_t sector = start;
    while (sector != kEndOfChain && (!sizeKnown || gathered < size)) {
        if (sector >= _fat.size() || sector >= _sectorCount || visited[sector]) {
            error = sector == kFreeSector || sector >= _fat.size() || sector >= _sectorCount
                        ? "compound file with a broken sector chain"
                        : "compound file with a looping sector chain";
            return false;
        }
        visited[sector] = true;
        size_t offset = (static_cast<size_t>(sector) + 1) * _sectorSize;
        // A sector below _sectorCount starts inside the file, so the subtraction cannot wrap.
        size_t available = std::min<size_t>(_sectorSize, _bytes.size() - offset);
        if (first) {
            firstOffset = offset;
            first = false;
        } else if (!copying && sector != previous + 1) {
            copying = true;
            if (sizeKnown)
                reserveWithPages(storage, static_cast<size_t>(size));
            storage.assign(_bytes.substr(firstOffset, gathered));
        }
        // Of the last sector, only what the stream's size still asks for.
        size_t taken = sizeKnown ? std::min<size_t>(available, size - gathered) : available;
        if (copying)
            storage.append(_bytes.substr(offset, taken));
        gathered += taken;
        // A cut-off last sector will do only when it completes a known size: 276 bytes serve a
        // stream that needs 200 more, not one that needs 300.
        if (available < _sectorSize && (!sizeKnown || gathered < size)) {
            error = "truncated compound file";
            return false;
        }
        previous = sector;
        sector = _fat[sector];
    }
    if (sizeKnown && gathered < size) {
        error = "compound file stream shorter than its size";
        return false;
    }
    view = copying ? std::string_view(storage) : _bytes.substr(firstOffset, gathered);
    return true;
}

bool CompoundFile::copyChain(std::uint32_t start, std::uint64_t size, bool sizeKnown,
                             std::string &out, std::string &error) const
{
    std::string_view view;
    if (!readChain(start, size, sizeKnown, out, view, error))
        return false;
    // If readChain() had to copy, view is already the whole of out. Otherwise out is still empty
    // and the bytes are copied here.
    if (view.data() != out.data() || view.size() != out.size())
        out.assign(view);
    return true;
}

// The size alone ends the loop: an end marker met too early lies past the table's end and is
// reported as a broken chain. A size of 0 gives an empty stream without looking at start.
bool CompoundFile::readMiniChain(std::uint32_t start, std::uint64_t size, std::string &out,
                                 std::string &error) const
{
    out.clear();
    out.reserve(static_cast<size_t>(size));
    std::vector<bool> visited(_miniFat.size(), false);
    std::uint32_t sector = start;
    while (out.size() < size) {
        if (sector >= _miniFat.size() || visited[sector]) {
            error = "compound file with a broken mini sector chain";
            return false;
        }
        visited[sector] = true;
        // No + 1 here, unlike regular sectors: the mini stream has no header in front.
        size_t offset = static_cast<size_t>(sector) * _miniSectorSize;
        if (offset + _miniSectorSize > _miniStream.size()) {
            error = "compound file mini sector outside the mini stream";
            return false;
        }
        out.append(_miniStream, offset, _miniSectorSize);
        sector = _miniFat[sector];
    }
    // Whole mini sectors were appended: 100 bytes take two of 64, and the 28 left over are cut
    // off.
    out.resize(static_cast<size_t>(size));
    return true;
}

const CompoundFile::Entry *CompoundFile::find(std::string_view name) const
{
    // Entries are tried in directory order, so the first of two equal names wins; the type test
    // passes over the root entry.
    for (const Entry &entry : _entries) {
        if (entry.type == kStreamEntry && sameName(entry.name, name))
            return &entry;
    }
    return nullptr;
}

bool CompoundFile::hasStream(std::string_view name) const
{
    return find(name) != nullptr;
}

std::optional<std::string_view> CompoundFile::readStream(std::string_view name,
                                                         std::string &storage,
                                                         std::string &error) const
{
    const Entry *entry = find(name);
    if (entry == nullptr) {
        error = "compound file without a " + std::string(name) + " stream";
        return std::nullopt;
    }
    if (entry->size > _bytes.size()) {
        error = "compound file stream larger than the file";
        return std::nullopt;
    }
    // A small stream is always gathered in storage, a large one only when its chain has a gap. The
    // caller therefore keeps storage alive and unchanged for as long as it uses the view.
    if (entry->size < _miniStreamCutoff) {
        if (!readMiniChain(entry->start, entry->size, storage, error))
            return std::nullopt;
        return std::string_view(storage);
    }
    std::string_view view;
    if (!readChain(entry->start, entry->size, /*sizeKnown=*/true, storage, view, error))
        return std::nullopt;
    return view;
}

}  // namespace pkw::converter
