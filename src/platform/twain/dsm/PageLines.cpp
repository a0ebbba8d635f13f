/*
 * Cuts the device's byte stream into lines, however the reads happen to split it, and stores the
 * complete ones. Add collects a line's samples in m_line, with m_offset keeping the place in the
 * line from one call to the next; KeepLine then writes the line into the current block, and Row
 * finds it again by division.
 */
#include "platform/twain/dsm/PageLines.h"

#include "platform/twain/dsm/PackedDib.h"

#include <algorithm>
#include <cstring>

namespace dsm
{

namespace
{

constexpr std::size_t kBlockBytes = 256 * 1024;

} // namespace

// Later members are computed from earlier ones, so their declaration order matters. Rows of 2550
// bytes give 262144 / 2550 = 102 lines a block; a row longer than a block's size still gets one
// line, and the inner max prevents a division by zero.
PageLines::PageLines(const FrameParameters& frame)
    : m_bytesPerLine(static_cast<std::size_t>(frame.bytesPerLine)),
      m_sampleBytes(static_cast<std::size_t>(SampleBytesPerLine(frame))),
      m_rowBytes(frame.depth == 16 ? m_sampleBytes / 2 : m_sampleBytes),
      m_sixteenBits(frame.depth == 16), m_announcedLines(frame.lines),
      m_linesPerBlock(std::max<std::size_t>(1, kBlockBytes / std::max<std::size_t>(1, m_rowBytes))),
      m_line(m_sampleBytes)
{
}

DeviceFault PageLines::Add(const std::uint8_t* bytes, std::size_t size)
{
    while (size > 0)
    {
        // Checked only where a new line begins, so data ending exactly with the last announced
        // line is no fault. Without a positive announced count, only kMaxDibSide limits the page.
        if (m_offset == 0)
        {
            if (m_announcedLines > 0 && m_lines >= m_announcedLines)
            {
                return DeviceFault{FaultKind::Malformed, "sane_read: more than the " +
                                                             std::to_string(m_announcedLines) +
                                                             " lines the frame announced"};
            }
            if (m_lines >= kMaxDibSide)
            {
                return DeviceFault{FaultKind::NoMemory, "sane_read: a page of more than " +
                                                            std::to_string(kMaxDibSide) + " lines"};
            }
        }
        std::size_t taken = 0;
        if (m_offset < m_sampleBytes)
        {
            taken = std::min(size, m_sampleBytes - m_offset);
            std::memcpy(m_line.data() + m_offset, bytes, taken);
        }
        else
        {
            // The line's padding.
            taken = std::min(size, m_bytesPerLine - m_offset);
        }
        m_offset += taken;
        bytes += taken;
        size -= taken;
        if (m_offset == m_bytesPerLine)
        {
            KeepLine();
            m_offset = 0;
        }
    }
    return {};
}

void PageLines::KeepLine()
{
    const std::size_t inBlock = static_cast<std::size_t>(m_lines) % m_linesPerBlock;
    if (inBlock == 0)
    {
        m_blocks.emplace_back();
        // Reserving the whole block now means the resize for each line never moves the rows
        // already in it.
        m_blocks.back().reserve(m_linesPerBlock * m_rowBytes);
    }
    std::vector<std::uint8_t>& block = m_blocks.back();
    block.resize((inBlock + 1) * m_rowBytes);
    std::uint8_t* row = block.data() + inBlock * m_rowBytes;
    if (m_sixteenBits)
    {
        // 16-bit samples come in the machine's byte order.
        for (std::size_t i = 0; i < m_rowBytes; ++i)
        {
            std::uint16_t sample = 0;
            std::memcpy(&sample, m_line.data() + 2 * i, 2);
            row[i] = static_cast<std::uint8_t>(sample >> 8);
        }
    }
    else
    {
        std::memcpy(row, m_line.data(), m_rowBytes);
    }
    ++m_lines;
}

const std::uint8_t* PageLines::Row(int y) const
{
    const auto line = static_cast<std::size_t>(y);
    return m_blocks[line / m_linesPerBlock].data() + (line % m_linesPerBlock) * m_rowBytes;
}

} // namespace dsm
