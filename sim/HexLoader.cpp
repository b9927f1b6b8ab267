/*
 * Resolves each record's bytes to absolute addresses and writes them into one memory image.
 * Address records only set the base that later data records build on, so records must come in
 * transfer order. Begin starts each download; without it the old base and the old set of erased
 * pages would carry over.
 */
#include "HexLoader.h"

// Load divides by the page size, so 0 becomes 1.
CHexLoader::CHexLoader(std::uint32_t nSize, std::uint32_t nPageSize)
    : m_image(nSize), m_nPageSize(nPageSize == 0 ? 1 : nPageSize), m_nBase(0), m_bSegmented(false)
{
}

void CHexLoader::Begin()
{
    m_image.Erase();
    m_nBase = 0;
    m_bSegmented = false;
    m_setErasedPages.clear();
}

ELoadResult CHexLoader::Load(const SHexRecord& record)
{
    switch (record.nType) {
    case HEX_END_OF_FILE:
        return ELoadResult::END_OF_FILE;
    case HEX_EXT_SEGMENT_ADDRESS:
        // Segment number times 16: data 12 34 gives base 0x12340.
        m_nBase = static_cast<std::uint64_t>(record.data[0] << 8 | record.data[1]) << 4;
        m_bSegmented = true;
        return ELoadResult::PROGRAMMED;
    case HEX_EXT_LINEAR_ADDRESS:
        m_nBase = static_cast<std::uint64_t>(record.data[0] << 8 | record.data[1]) << 16;
        m_bSegmented = false;
        return ELoadResult::PROGRAMMED;
    case HEX_START_SEGMENT_ADDRESS:
    case HEX_START_LINEAR_ADDRESS:
        return ELoadResult::PROGRAMMED;
    default:
        break;
    }

    auto addressOf = [&](std::size_t i) -> std::uint64_t {
        // With base 0x10000 and offset 0xFFFF, the second byte lands at 0x10000, not 0x20000.
        if (m_bSegmented)
            return m_nBase + ((record.nOffset + i) & 0xFFFF);
        return (m_nBase + record.nOffset + i) & 0xFFFFFFFFu;
    };
    // Checked whole first, so a refused record leaves no partial write behind.
    for (std::size_t i = 0; i < record.data.size(); ++i) {
        if (addressOf(i) >= m_image.Size())
            return ELoadResult::OUT_OF_RANGE;
    }
    bool bNewPage = false;
    for (std::size_t i = 0; i < record.data.size(); ++i) {
        const std::uint64_t nAddress = addressOf(i);
        // Only the first insert of a page succeeds; a record that enters two new pages still gives
        // one NEW_PAGE.
        if (m_setErasedPages.insert(nAddress / m_nPageSize).second)
            bNewPage = true;
        m_image.Write(static_cast<std::uint32_t>(nAddress), record.data[i]);
    }
    return bNewPage ? ELoadResult::NEW_PAGE : ELoadResult::PROGRAMMED;
}
