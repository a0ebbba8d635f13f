// ledgerly-pdfbench-join OUT.tif PAGE.tif...: one multi-page TIFF of the pages with
// their compressed strips copied as they are (tiffcp would decode and compress them
// again), so that tiff2pdf reads exactly the data the conversion reads.
#include <tiffio.h>

#include <cstdint>
#include <cstdio>
#include <vector>

namespace
{

template <typename T> void CopyTag(TIFF* in, TIFF* out, ttag_t tag)
{
    T value{};
    if (TIFFGetField(in, tag, &value) == 1)
    {
        TIFFSetField(out, tag, value);
    }
}

bool CopyPage(TIFF* in, TIFF* out)
{
    std::uint16_t compression = COMPRESSION_NONE;
    TIFFGetField(in, TIFFTAG_COMPRESSION, &compression);
    // First, so that the codec's own tags (the predictor) are known. The strips are
    // written raw, so a JPEG codec never encodes; its tables are copied below.
    TIFFSetField(out, TIFFTAG_COMPRESSION, compression);
    for (ttag_t tag : {TIFFTAG_IMAGEWIDTH, TIFFTAG_IMAGELENGTH, TIFFTAG_ROWSPERSTRIP})
    {
        CopyTag<std::uint32_t>(in, out, tag);
    }
    for (ttag_t tag :
         {TIFFTAG_BITSPERSAMPLE, TIFFTAG_SAMPLESPERPIXEL, TIFFTAG_PHOTOMETRIC, TIFFTAG_PLANARCONFIG,
          TIFFTAG_FILLORDER, TIFFTAG_ORIENTATION, TIFFTAG_PREDICTOR, TIFFTAG_RESOLUTIONUNIT})
    {
        CopyTag<std::uint16_t>(in, out, tag);
    }
    for (ttag_t tag : {TIFFTAG_XRESOLUTION, TIFFTAG_YRESOLUTION})
    {
        CopyTag<float>(in, out, tag);
    }
    std::uint16_t *red = nullptr, *green = nullptr, *blue = nullptr;
    if (TIFFGetField(in, TIFFTAG_COLORMAP, &red, &green, &blue) == 1)
    {
        TIFFSetField(out, TIFFTAG_COLORMAP, red, green, blue);
    }
    std::uint32_t count = 0;
    void* tables = nullptr;
    if (TIFFGetField(in, TIFFTAG_JPEGTABLES, &count, &tables) == 1)
    {
        TIFFSetField(out, TIFFTAG_JPEGTABLES, count, tables);
    }
    std::uint16_t h = 0, v = 0;
    if (TIFFGetField(in, TIFFTAG_YCBCRSUBSAMPLING, &h, &v) == 1)
    {
        TIFFSetField(out, TIFFTAG_YCBCRSUBSAMPLING, h, v);
    }
    for (tstrile_t strip = 0; strip < TIFFNumberOfStrips(in); ++strip)
    {
        std::vector<unsigned char> raw(TIFFGetStrileByteCount(in, strip));
        if (TIFFReadRawStrip(in, strip, raw.data(), static_cast<tmsize_t>(raw.size())) < 0 ||
            TIFFWriteRawStrip(out, strip, raw.data(), static_cast<tmsize_t>(raw.size())) < 0)
        {
            return false;
        }
    }
    return TIFFWriteDirectory(out) == 1;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3)
    {
        std::fprintf(stderr, "usage: %s OUT.tif PAGE.tif...\n", argv[0]);
        return 2;
    }
    TIFF* out = TIFFOpen(argv[1], "w");
    if (out == nullptr)
    {
        return 1;
    }
    for (int i = 2; i < argc; ++i)
    {
        TIFF* in = TIFFOpen(argv[i], "r");
        if (in == nullptr || !CopyPage(in, out))
        {
            std::fprintf(stderr, "%s: cannot copy\n", argv[i]);
            return 1;
        }
        TIFFClose(in);
    }
    TIFFClose(out);
    return 0;
}
