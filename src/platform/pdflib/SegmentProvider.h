// Streams the image data of the document's image objects when qpdf writes them: the
// literal bytes and file ranges that the image plans name, read in blocks, so that no
// image is held in memory longer than its own stream is being written.
#pragma once

#include "platform/pdflib/PageImage.h"

#include <qpdf/QPDFObjGen.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <map>
#include <vector>

namespace pdflib
{

class SegmentProvider : public QPDFObjectHandle::StreamDataProvider
{
public:
    // The data of the stream `og`. Called while the document is being built.
    void Add(QPDFObjGen og, std::vector<PageImage::Segment> segments);

    // Writes the stream's segments to the pipeline. Throws std::runtime_error when a
    // file is gone, changed since it was loaded, or cannot be read in full.
    void provideStreamData(QPDFObjGen const& og, Pipeline* pipeline) override;

private:
    std::map<QPDFObjGen, std::vector<PageImage::Segment>> m_streams;
};

} // namespace pdflib
