// The PDF/A-2b clauses that apply to our documents, checked on a written file by its
// structure (qpdf) and its metadata packet (Qt's XML reader): what is wrong, one line
// per broken clause, or nothing.
#pragma once

#include "support/FileText.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>

#include <QXmlStreamReader>

#include <map>
#include <string>
#include <vector>

namespace testing_pdf
{

// The XMP packet's simple values by element name (its rdf:li text for dc's arrays).
inline std::map<std::string, std::string> XmpValues(const std::string& packet)
{
    // Follows the reader with a stack of the open elements and files each piece of text under the
    // innermost one. Attributes are not read, so a property written as an attribute of
    // rdf:Description does not appear in the result.
    std::map<std::string, std::string> values;
    QXmlStreamReader xml(QByteArray::fromStdString(packet));
    std::vector<std::string> open;
    // atEnd() is also true after an error, so a malformed packet ends the loop with the values
    // found so far, and the error is added below.
    while (!xml.atEnd())
    {
        xml.readNext();
        if (xml.isStartElement())
        {
            // The qualified name keeps the prefix as it is written in the packet, and callers look
            // values up by it, as in "pdfaid:part".
            open.push_back(xml.qualifiedName().toString().toStdString());
        }
        else if (xml.isEndElement())
        {
            open.pop_back();
        }
        else if (xml.isCharacters() && !xml.isWhitespace() && !open.empty())
        {
            std::string owner = open.back();
            // The text of an array lies in dc:title, rdf:Alt, rdf:li; the third name from the top
            // of the stack is the property itself.
            if (owner == "rdf:li" && open.size() >= 3)
            {
                owner = open[open.size() - 3];
            }
            // Appended, since the reader may deliver one text in several pieces. Several rdf:li
            // items of a property are therefore joined with nothing between them.
            values[owner] += xml.text().toString().toStdString();
        }
    }
    if (xml.hasError())
    {
        values["error"] = xml.errorString().toStdString();
    }
    return values;
}

// D:YYYYMMDDHHmmSS+HH'mm' as ISO 8601, to compare with XMP's dates.
inline std::string IsoOf(const std::string& pdf)
{
    // Too short to hold the date, the time and a zone. It is returned as it is, so the caller's
    // message shows the odd value.
    if (pdf.size() < 17)
    {
        return pdf;
    }
    std::string iso = pdf.substr(2, 4) + "-" + pdf.substr(6, 2) + "-" + pdf.substr(8, 2) + "T" +
                      pdf.substr(10, 2) + ":" + pdf.substr(12, 2) + ":" + pdf.substr(14, 2);
    const std::string zone = pdf.substr(16);
    // The quotes are dropped: from +HH'mm' come the sign and hours at 0 to 2 and the minutes at 4
    // and 5, giving +HH:mm.
    return zone == "Z" ? iso + "Z" : iso + zone.substr(0, 3) + ":" + zone.substr(4, 2);
}

// Gathers every violation it finds and doesn't stop at the first, so one run shows them all. The
// header is judged on the raw bytes, the rest on the objects as qpdf reads them; a file that qpdf
// can't open throws. Content streams are not parsed.
inline std::vector<std::string> PdfAViolations(const std::string& path)
{
    std::vector<std::string> wrong;
    const std::string bytes = testsupport::ReadFile(path);
    // 6.1.2: the header, then a comment of at least four bytes above 127.
    const std::size_t eol = bytes.find('\n');
    // A line feed at index 8 leaves one character for the minor version. The comment then has its
    // % at 9 and its four high bytes at 10 to 13. The length is tested before any of these are
    // read.
    if (bytes.compare(0, 7, "%PDF-1.") != 0 || eol != 8 || bytes.size() < 15 || bytes[9] != '%' ||
        !(static_cast<unsigned char>(bytes[10]) > 127 && static_cast<unsigned char>(bytes[11]) > 127 &&
          static_cast<unsigned char>(bytes[12]) > 127 && static_cast<unsigned char>(bytes[13]) > 127))
    {
        wrong.push_back("header: version line then a comment of four binary bytes");
    }
    QPDF pdf;
    pdf.processFile(path.c_str());
    QPDFObjectHandle trailer = pdf.getTrailer();
    // 6.1.3: an identifier, no encryption.
    QPDFObjectHandle id = trailer.getKey("/ID");
    if (!id.isArray() || id.getArrayNItems() != 2 || !id.getArrayItem(0).isString() ||
        id.getArrayItem(0).getStringValue().size() != 16 || !id.getArrayItem(1).isString())
    {
        wrong.push_back("trailer: /ID of two 16-byte strings");
    }
    if (trailer.hasKey("/Encrypt"))
    {
        wrong.push_back("trailer: /Encrypt");
    }
    QPDFObjectHandle root = pdf.getRoot();
    // 6.6.2: the metadata, unfiltered, and the information dictionary the same.
    QPDFObjectHandle metadata = root.getKey("/Metadata");
    // Stays empty if the metadata stream is unfit. Each mirrored entry that has a value in Info is
    // then reported as well, so one missing stream gives several lines.
    std::map<std::string, std::string> xmp;
    // A missing key unparses as "null", so it simply fails the comparison.
    if (!metadata.isStream() || metadata.getDict().getKey("/Type").unparse() != "/Metadata" ||
        metadata.getDict().getKey("/Subtype").unparse() != "/XML" ||
        metadata.getDict().hasKey("/Filter"))
    {
        wrong.push_back("catalog: /Metadata, an unfiltered XML stream");
    }
    else
    {
        // With no filter on the stream, its raw bytes are the packet itself.
        const auto data = metadata.getRawStreamData();
        const std::string packet(reinterpret_cast<const char*>(data->getBuffer()), data->getSize());
        if (!packet.starts_with("<?xpacket begin=") || packet.find("<?xpacket end=") == std::string::npos)
        {
            wrong.push_back("metadata: xpacket header and trailer");
        }
        xmp = XmpValues(packet);
        // count() doesn't add an entry, whereas [] does. The mirrored names are looked up with
        // count() further down, so none of them may be read with [] before that.
        if (xmp.count("error"))
        {
            wrong.push_back("metadata: not well-formed: " + xmp["error"]);
        }
        if (xmp["pdfaid:part"] != "2" || xmp["pdfaid:conformance"] != "B")
        {
            wrong.push_back("metadata: pdfaid part 2, conformance B");
        }
    }
    QPDFObjectHandle info = trailer.getKey("/Info");
    // Pairs of an Info key and the XMP property that must hold the same value.
    static const std::pair<const char*, const char*> mirrored[] = {
        {"/Title", "dc:title"},          {"/Author", "dc:creator"},
        {"/Subject", "dc:description"},  {"/Creator", "xmp:CreatorTool"},
        {"/Producer", "pdf:Producer"},   {"/CreationDate", "xmp:CreateDate"},
        {"/ModDate", "xmp:ModifyDate"},  {"/Keywords", "pdf:Keywords"}};
    for (const auto& [key, name] : mirrored)
    {
        // An entry missing from Info must be missing from the metadata too; one on its own side
        // only is a difference.
        if (!info.isDictionary() || !info.hasKey(key))
        {
            if (xmp.count(name))
            {
                wrong.push_back(std::string("metadata: ") + name + " without Info " + key);
            }
            continue;
        }
        std::string value = info.getKey(key).getUTF8Value();
        if (std::string(key).ends_with("Date"))
        {
            // Info and XMP write dates differently, so the Info date is brought into the ISO form
            // before comparing.
            value = IsoOf(value);
        }
        if (xmp[name] != value)
        {
            wrong.push_back(std::string("metadata: ") + name + " '" + xmp[name] + "' is not Info " +
                            key + " '" + value + "'");
        }
    }
    // 6.2.3: one PDF/A output intent with an RGB profile embedded.
    QPDFObjectHandle intents = root.getKey("/OutputIntents");
    // PDF/A-2 keeps the name GTS_PDFA1 from the first part of the standard. /N is the number of
    // colour components in the profile, 3 for RGB.
    if (!intents.isArray() || intents.getArrayNItems() != 1 ||
        intents.getArrayItem(0).getKey("/S").unparse() != "/GTS_PDFA1" ||
        !intents.getArrayItem(0).getKey("/DestOutputProfile").isStream() ||
        intents.getArrayItem(0).getKey("/DestOutputProfile").getDict().getKey("/N").getIntValue() != 3)
    {
        wrong.push_back("catalog: one GTS_PDFA1 output intent with an RGB profile");
    }
    // 6.1.7, 6.2.8, 6.2.10, 6.4, 6.5, 6.6.1: no LZW, no alternates or OPI, no
    // interpolation, no transparency, no actions or scripts; 6.2.11: embedded fonts.
    for (QPDFObjectHandle object : pdf.getAllObjects())
    {
        // A stream has its keys in its dictionary; numbers, arrays and other objects without keys
        // are passed over.
        QPDFObjectHandle dict = object.isStream() ? object.getDict() : object;
        if (!dict.isDictionary())
        {
            continue;
        }
        // The text form covers a single filter name and an array of filters alike.
        const std::string filter = dict.getKey("/Filter").unparse();
        if (filter.find("LZWDecode") != std::string::npos)
        {
            wrong.push_back("object " + object.unparse() + ": LZWDecode");
        }
        for (const char* key : {"/SMask", "/Alternates", "/OPI", "/JS", "/JavaScript", "/AA",
                                "/OpenAction", "/Launch", "/Encrypt"})
        {
            // The key's presence counts, whatever its value, so a graphics state with /SMask /None
            // would be reported too.
            if (dict.hasKey(key))
            {
                wrong.push_back("object " + object.unparse() + ": " + key);
            }
        }
        if (dict.getKey("/Interpolate").isBool() && dict.getKey("/Interpolate").getBoolValue())
        {
            wrong.push_back("object " + object.unparse() + ": /Interpolate true");
        }
        if (dict.getKey("/Group").isDictionary() &&
            dict.getKey("/Group").getKey("/S").unparse() == "/Transparency")
        {
            wrong.push_back("object " + object.unparse() + ": a transparency group");
        }
        // A Type0 font has no descriptor of its own; its descendant has, and is itself a /Font
        // object. The three keys are for Type 1, TrueType and other font programs, and one is
        // enough.
        if (dict.getKey("/Type").unparse() == "/Font" && dict.getKey("/Subtype").unparse() != "/Type0")
        {
            QPDFObjectHandle descriptor = dict.getKey("/FontDescriptor");
            if (!descriptor.isDictionary() ||
                !(descriptor.getKey("/FontFile").isStream() || descriptor.getKey("/FontFile2").isStream() ||
                  descriptor.getKey("/FontFile3").isStream()))
            {
                wrong.push_back("font " + object.unparse() + ": not embedded");
            }
        }
    }
    // 6.2.4.3: device CMYK only where the page says what it means.
    int number = 0;
    // getAllPages returns its vector by value, so the pages outlive the temporary helper they came
    // from.
    for (QPDFPageObjectHelper& page : QPDFPageDocumentHelper(pdf).getAllPages())
    {
        ++number;
        for (auto& [name, image] : page.getImages())
        {
            // /Resources may be inherited from the page tree, which getAttribute follows. A
            // /DefaultCMYK array, such as an ICC based colour space, gives the device colours a
            // defined meaning.
            if (image.getDict().getKey("/ColorSpace").unparse() == "/DeviceCMYK" &&
                !page.getAttribute("/Resources", false).getKey("/ColorSpace").getKey("/DefaultCMYK").isArray())
            {
                wrong.push_back("page " + std::to_string(number) + ": DeviceCMYK without DefaultCMYK");
            }
        }
    }
    return wrong;
}

} // namespace testing_pdf
