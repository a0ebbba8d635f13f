// The lines of one page as they arrive from the device. Only each line's samples are
// kept (its padding is dropped on the way, a 16-bit sample keeps its high byte), in
// blocks that are allocated as the lines come: the page holds what the device has
// sent and one block more, whatever the frame announced.
#pragma once

#include "platform/twain/dsm/DeviceFault.h"
#include "platform/twain/dsm/SaneDevice.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace dsm
{

class PageLines
{
public:
    // A frame as SaneDevice::GetParameters gives it, of depth 1, 8 or 16, gray or RGB,
    // at most kMaxDibSide pixels wide.
    explicit PageLines(const FrameParameters& frame);

    // Takes the bytes as they came. A fault when they go beyond the frame: more lines
    // than it announced, or more than a page can have.
    DeviceFault Add(const std::uint8_t* bytes, std::size_t size);

    // The complete lines so far (a line cut short at the frame's end does not count).
    int Lines() const { return m_lines; }
    // Line y as DibWriter::PutRow takes it.
    const std::uint8_t* Row(int y) const;

private:
    void KeepLine();

    std::size_t m_bytesPerLine;
    std::size_t m_sampleBytes; // of a line as sent
    std::size_t m_rowBytes;    // of a line as kept
    bool m_sixteenBits;
    int m_announcedLines;
    std::size_t m_linesPerBlock;
    std::size_t m_offset = 0; // in the line being sent
    std::vector<std::uint8_t> m_line;
    std::vector<std::vector<std::uint8_t>> m_blocks;
    int m_lines = 0;
};

} // namespace dsm
