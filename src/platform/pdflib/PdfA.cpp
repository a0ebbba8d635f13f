/*
 * Finds and checks the colour profiles, and builds the dates, metadata packet and file identifier
 * an archival PDF needs. The profile search tries well-known names in the given folders, then
 * walks the folders, and puts each candidate through one header check; a file that fails it is
 * passed over, so an unusable profile looks the same to the caller as a missing one. Dates start
 * in PDF notation and the ISO form is derived from that text, both for single dates and inside the
 * packet. The functions keep no state between calls, so no order is needed among them.
 */
#include "platform/pdflib/PdfA.h"

#include "platform/pdflib/ImageSource.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/random.h>

namespace pdflib
{
namespace
{

// The caller must make sure that four bytes exist from `at`. Bytes 00 00 0C 48 give 12 * 256 + 72
// = 3144.
std::uint32_t BigEndian32(const std::string& b, std::size_t at)
{
    // Each char becomes unsigned before it is widened: where char is signed, a byte of 0x80 or
    // more would otherwise spread its sign over the higher bytes.
    return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at])) << 24 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 1])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 2])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 3]));
}

// Profiles are small; anything past this is not one.
constexpr std::uintmax_t kMaxProfileSize = std::uintmax_t{4} << 20;

// The profile at `path` when its header says it is one of `kind`: the signature
// "acsp", the whole length, a device class that may be an output intent (PDF/A takes
// output and monitor profiles for RGB, output profiles for CMYK) and major version 2
// to 4.
std::optional<ColourProfile> ReadProfile(const std::filesystem::path& path, ProfileKind kind)
{
    // O_NONBLOCK keeps the open from hanging on a FIFO that bears a profile's name; the S_ISREG
    // test below then turns it down.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
    {
        return std::nullopt;
    }
    // Owns the descriptor from here on, so every return below closes it.
    FileHandle file(fd);
    struct stat info;
    // An ICC header is 128 bytes long, so this lower bound also keeps the fixed offsets read below
    // (up to byte 39) inside the buffer. The upper bound is tested before the buffer is allocated.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < 128 ||
        static_cast<std::uintmax_t>(info.st_size) > kMaxProfileSize)
    {
        return std::nullopt;
    }
    const auto size = static_cast<std::size_t>(info.st_size);
    std::string bytes(size, '\0');
    if (!ReadWhole(fd, 0, bytes.data(), size))
    {
        return std::nullopt;
    }
    // The header's first field is the profile's own length; a file cut short or with bytes
    // appended disagrees with it and is refused.
    if (bytes.size() != size || BigEndian32(bytes, 0) != size || bytes.compare(36, 4, "acsp") != 0)
    {
        return std::nullopt;
    }
    const int major = static_cast<unsigned char>(bytes[8]);
    const std::string deviceClass = bytes.substr(12, 4);
    const std::string space = bytes.substr(16, 4);
    // Signatures are four characters padded with blanks, so the trailing space in "RGB " is part
    // of the value.
    const bool fits = kind == ProfileKind::Rgb
                          ? space == "RGB " && (deviceClass == "mntr" || deviceClass == "prtr")
                          : space == "CMYK" && deviceClass == "prtr";
    if (!fits || major < 2 || major > 4)
    {
        return std::nullopt;
    }
    // The last field is the number of colour components: three for RGB, four for CMYK.
    return ColourProfile{path.string(), std::move(bytes), kind == ProfileKind::Rgb ? 3 : 4};
}

// Makes text fit for XML element content, one byte at a time. Text that is already escaped is
// escaped again ("&amp;" becomes "&amp;amp;"), so call it once per value. Apostrophes stay as they
// are, which IsoFromPdfDate relies on when XmpPacket hands it an escaped date.
std::string XmlEscaped(const std::string& text)
{
    std::string out;
    for (char c : text)
    {
        switch (c)
        {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        // The cast matters for UTF-8: bytes from 0x80 up are negative in a signed char and would
        // all turn into spaces.
        default:
            // XML 1.0 takes no control characters but tab, line feed and return.
            if (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n' && c != '\r')
            {
                out += ' ';
            }
            else
            {
                out += c;
            }
        }
    }
    return out;
}

// D:YYYYMMDDHHmmSS[Z|+HH'mm'] as YYYY-MM-DDTHH:mm:SS[Z|+HH:mm]; the text as it is
// when it is not in that form.
std::string IsoFromPdfDate(const std::string& pdf)
{
    // The date through its seconds takes 16 characters, so 17 means at least one character of zone
    // follows.
    if (pdf.size() < 17 || pdf.compare(0, 2, "D:") != 0)
    {
        return pdf;
    }
    std::string iso = pdf.substr(2, 4) + "-" + pdf.substr(6, 2) + "-" + pdf.substr(8, 2) + "T" +
                      pdf.substr(10, 2) + ":" + pdf.substr(12, 2) + ":" + pdf.substr(14, 2);
    const std::string zone = pdf.substr(16);
    if (zone == "Z")
    {
        return iso + "Z";
    }
    // "+05'30'" has seven characters: the first three give "+05", the apostrophe at index 3 is
    // skipped, and "30" is taken from index 4.
    if (zone.size() == 7 && (zone[0] == '+' || zone[0] == '-'))
    {
        return iso + zone.substr(0, 3) + ":" + zone.substr(4, 2);
    }
    return iso;
}

} // namespace

// The order counts: FindColourProfile lets an earlier folder win over a later one.
std::vector<std::string> ProfileFolders()
{
    return {"/usr/share/color/icc", "/usr/local/share/color/icc"};
}

std::optional<ColourProfile> FindColourProfile(ProfileKind kind,
                                               const std::vector<std::string>& folders)
{
    namespace fs = std::filesystem;
    // The well-known names first, then whatever else is installed, in name order so
    // that every document of one machine carries the same profile.
    const std::vector<std::string> preferred =
        kind == ProfileKind::Rgb
            ? std::vector<std::string>{"sRGB.icc", "colord/sRGB.icc", "ghostscript/srgb.icc"}
            : std::vector<std::string>{"colord/FOGRA39L_coated.icc", "ghostscript/default_cmyk.icc"};
    // Folders are the outer loop, so a less preferred name in the first folder beats the best name
    // in the second.
    for (const std::string& folder : folders)
    {
        for (const std::string& name : preferred)
        {
            if (auto profile = ReadProfile(fs::path(folder) / name, kind))
            {
                return profile;
            }
        }
    }
    for (const std::string& folder : folders)
    {
        std::error_code error;
        std::vector<fs::path> files;
        // The error_code overloads keep a missing or unreadable folder from throwing: the walk
        // just ends, and the files gathered so far are still tried.
        for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end;
             it.increment(error))
        {
            const std::string extension = it->path().extension().string();
            if (it->is_regular_file(error) &&
                (extension == ".icc" || extension == ".icm" || extension == ".ICC" ||
                 extension == ".ICM"))
            {
                files.push_back(it->path());
            }
        }
        // Directory order is unspecified, hence the sort. It covers one folder at a time, so
        // folder order still comes before name order.
        std::sort(files.begin(), files.end());
        for (const fs::path& file : files)
        {
            if (auto profile = ReadProfile(file, kind))
            {
                return profile;
            }
        }
    }
    return std::nullopt;
}

std::string MissingRgbProfileMessage(const std::vector<std::string>& folders)
{
    std::string where;
    for (const std::string& folder : folders)
    {
        where += (where.empty() ? "" : ", ") + folder;
    }
    return "No sRGB colour profile is installed (looked in " + where +
           "), and an archival PDF needs one: install the package icc-profiles-free.";
}

// Writes local time with its distance from UTC, in the form IsoFromPdfDate takes apart.
std::string PdfDate(std::time_t when)
{
    std::tm local{};
    localtime_r(&when, &local);
    char text[32];
    std::strftime(text, sizeof text, "D:%Y%m%d%H%M%S", &local);
    const long offset = local.tm_gmtoff;
    if (offset == 0)
    {
        return std::string(text) + "Z";
    }
    // The offset is in seconds east of UTC, and its sign is written separately: -12600 gives 210
    // minutes and so "-03'30'". The remainder keeps the hours below 24, and with them the zone at
    // seven characters.
    const int minutes = static_cast<int>(std::labs(offset) / 60 % (24 * 60));
    char zone[16];
    std::snprintf(zone, sizeof zone, "%c%02d'%02d'", offset < 0 ? '-' : '+', minutes / 60,
                  minutes % 60);
    return std::string(text) + zone;
}

std::string IsoDate(std::time_t when)
{
    return IsoFromPdfDate(PdfDate(when));
}

// Builds the packet from the information entries, whose dates must be in PDF notation. An entry
// that is absent leaves its element out, while one that is present but empty gives an empty
// element.
std::string XmpPacket(const std::vector<std::pair<std::string, std::string>>& info)
{
    // The first entry of a repeated key wins, and the value comes back already escaped.
    auto value = [&](const char* key) -> std::optional<std::string>
    {
        for (const auto& [k, v] : info)
        {
            if (k == key)
            {
                return XmlEscaped(v);
            }
        }
        return std::nullopt;
    };
    // The begin attribute holds the UTF-8 byte order mark, which tells a reader the packet's
    // encoding. Part 2 with conformance B is the document's claim to be PDF/A-2b.
    std::string x = "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
                    "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
                    " <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
                    "  <rdf:Description rdf:about=\"\"\n"
                    "    xmlns:pdfaid=\"http://www.aiim.org/pdfa/ns/id/\"\n"
                    "    xmlns:dc=\"http://purl.org/dc/elements/1.1/\"\n"
                    "    xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\"\n"
                    "    xmlns:pdf=\"http://ns.adobe.com/pdf/1.3/\">\n"
                    "   <pdfaid:part>2</pdfaid:part>\n"
                    "   <pdfaid:conformance>B</pdfaid:conformance>\n"
                    "   <dc:format>application/pdf</dc:format>\n";
    if (auto title = value("Title"))
    {
        x += "   <dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">" + *title +
             "</rdf:li></rdf:Alt></dc:title>\n";
    }
    // The names cross over here: Author becomes dc:creator, while the Creator entry, the producing
    // application, goes to xmp:CreatorTool below.
    if (auto author = value("Author"))
    {
        x += "   <dc:creator><rdf:Seq><rdf:li>" + *author + "</rdf:li></rdf:Seq></dc:creator>\n";
    }
    if (auto subject = value("Subject"))
    {
        x += "   <dc:description><rdf:Alt><rdf:li xml:lang=\"x-default\">" + *subject +
             "</rdf:li></rdf:Alt></dc:description>\n";
    }
    if (auto creator = value("Creator"))
    {
        x += "   <xmp:CreatorTool>" + *creator + "</xmp:CreatorTool>\n";
    }
    if (auto created = value("CreationDate"))
    {
        x += "   <xmp:CreateDate>" + IsoFromPdfDate(*created) + "</xmp:CreateDate>\n";
    }
    if (auto modified = value("ModDate"))
    {
        x += "   <xmp:ModifyDate>" + IsoFromPdfDate(*modified) + "</xmp:ModifyDate>\n";
    }
    if (auto keywords = value("Keywords"))
    {
        x += "   <pdf:Keywords>" + *keywords + "</pdf:Keywords>\n";
    }
    if (auto producer = value("Producer"))
    {
        x += "   <pdf:Producer>" + *producer + "</pdf:Producer>\n";
    }
    x += "  </rdf:Description>\n </rdf:RDF>\n</x:xmpmeta>\n";
    // Room for an editor to grow the packet in place, as XMP asks.
    for (int i = 0; i < 20; ++i)
    {
        // Each pass adds 100 bytes, 2000 in all; the closing end="w" marks the packet as writable
        // in place.
        x += std::string(99, ' ') + "\n";
    }
    return x + "<?xpacket end=\"w\"?>";
}

// Returns 16 raw random bytes, which may include zeros, so use the string by its length and not as
// C text.
std::string NewFileIdentifier()
{
    std::string id(16, '\0');
    std::size_t got = 0;
    while (got < id.size())
    {
        // May deliver fewer bytes than asked or be interrupted by a signal, so the loop carries on
        // from what it has. A result of zero counts as failure, which keeps the loop from
        // spinning.
        const ssize_t n = ::getrandom(id.data() + got, id.size() - got, 0);
        if (n < 0 && errno == EINTR)
        {
            continue;
        }
        if (n <= 0)
        {
            throw WriteError(std::string("no random bytes for the file identifier: ") +
                             std::strerror(errno));
        }
        got += static_cast<std::size_t>(n);
    }
    return id;
}

} // namespace pdflib
