// The image library of the scanner page: takes a packed device-independent bitmap
// from a global memory handle and stores it as a TIFF file.
//
// What is written, always as one strip so that the PDF step can pass the data on:
//  - 1-bit pages as CCITT Group 4, black and white as the palette says (the darker
//    palette entry is black);
//  - 4- and 8-bit pages as gray (when the palette is the gray ramp 0..255) or as a
//    palette image, and 24- and 32-bit pages as RGB, all Deflate with the horizontal
//    predictor where the samples are whole bytes, so that the file is lossless;
//  - the resolution from the pixels-per-metre fields, rounded to whole dots per inch
//    (no resolution when either field is 0 or less).
// Top-down bitmaps (negative height) are written the right way up.
//
// One object is used by one thread at a time; different objects are independent.
// libtiff's messages never reach standard error: the last one is kept for GetLastError,
// except where a read, write or seek of the file failed: then the system's reason
// ("No space left on device") is kept instead.
#pragma once

#include "platform/image/BitmapInfo.h"
#include "platform/memory/GlobalMemory.h"
#include "platform/ui/WinTypes.h"

#include <cstdint>
#include <string>
#include <vector>

inline constexpr DWORD CXIMAGE_FORMAT_UNKNOWN = 0;
inline constexpr DWORD CXIMAGE_FORMAT_TIFF = 6;

class CxImage
{
public:
    // An empty image; the type names the format the image came from (0 for none).
    explicit CxImage(DWORD imagetype = CXIMAGE_FORMAT_UNKNOWN);

    // Copies the packed bitmap held by the handle (locked and unlocked again; the
    // caller keeps the handle and frees it). Accepts uncompressed (BI_RGB) bitmaps of
    // 1, 4, 8, 24 and 32 bits whose header, palette and rows fit inside the block.
    // Returns false, and leaves the image empty, for anything else.
    bool CreateFromHANDLE(HANDLE hMem);

    // Writes the image to the path in the given format; only CXIMAGE_FORMAT_TIFF is
    // written. Gray, palette and colour pages are compressed by up to 8 threads of its
    // own, which have ended when Save returns; their compressed data is inflated again
    // and written only when it gives the pixels back exactly. The file is written under
    // a temporary name beside the path and renamed to it once it is complete and flushed
    // to the disk (platform/fs/DurableFile.h), so the path never names half a page; a device is
    // written in place. Returns false when the image is empty, the format is another
    // one or the file cannot be written; nothing is left behind then.
    bool Save(const char* filename, DWORD imagetype);

    // Empties the image. Returns true.
    bool Destroy();

    bool IsValid() const { return m_width > 0; }
    std::uint32_t GetWidth() const { return m_width; }
    std::uint32_t GetHeight() const { return m_height; }
    std::uint32_t GetBpp() const { return m_bitCount; }
    // Dots per inch recorded from the bitmap; 0 when it had none.
    std::uint32_t GetXDPI() const { return m_xDpi; }
    std::uint32_t GetYDPI() const { return m_yDpi; }
    // Why the last call failed, in words; empty after a success.
    const std::string& GetLastError() const { return m_lastError; }

private:
    bool Fail(std::string why);
    // Writes the TIFF file `path`, through `fd` when it is open (closed here either way).
    bool WriteTiff(const std::string& path, int fd);
    // The page into the open file; false when libtiff refused or a write failed.
    bool WriteOpenTiff(struct tiff* t);
    // Row y counted from the top, as stored in the bitmap (padding included).
    const std::uint8_t* Row(std::uint32_t y) const;
    // Writes row y (from the top) as TIFF samples: RGB order, 1-bit rows inverted
    // when asked, no padding.
    void FillRow(std::uint32_t y, std::uint8_t* to, std::size_t rowBytes, bool invertBits) const;

    std::uint32_t m_width = 0;
    std::uint32_t m_height = 0;
    std::uint32_t m_bitCount = 0;
    bool m_topDown = false;
    std::uint32_t m_xDpi = 0;
    std::uint32_t m_yDpi = 0;
    std::size_t m_stride = 0;
    std::vector<RGBQUAD> m_palette;
    std::vector<std::uint8_t> m_bits;
    std::string m_lastError;
};
