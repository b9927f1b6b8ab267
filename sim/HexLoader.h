// Programs checked HEX records into one memory, as the bootloader does during
// a download: it keeps the extended address the records set, refuses records
// that reach outside the memory, and notes when a record enters a page that
// has not been erased yet in this download.
// Not locked: its owner serialises access.
#pragma once

#include <cstdint>
#include <set>

#include "HexRecordParser.h"
#include "MemoryImage.h"

enum class ELoadResult {
    PROGRAMMED,     // a data record written, or an address or start record taken
    NEW_PAGE,       // as PROGRAMMED, and it entered a page not yet erased
    END_OF_FILE,
    OUT_OF_RANGE,   // nothing written
};

class CHexLoader {
public:
    CHexLoader(std::uint32_t nSize, std::uint32_t nPageSize);
    virtual ~CHexLoader() = default;

    // A new download: a fresh image, address base 0, no page erased yet.
    void Begin();
    // record.eKind must be EHexLine::RECORD.
    ELoadResult Load(const SHexRecord& record);

    const CMemoryImage& Image() const { return m_image; }

private:
    CMemoryImage m_image;
    std::uint32_t m_nPageSize;
    std::uint64_t m_nBase;
    bool m_bSegmented;   // base from an extended segment record: offsets wrap at 64 KiB
    std::set<std::uint64_t> m_setErasedPages;
};
