/*
 * Maps media type names to the library's MEDIA_* bits and combines a "+"-separated list of names
 * into one mask. Listing and parsing read the same table, so a new row serves both.
 */
#include "burn/MediaTypes.h"

#include "burn/AsciiText.h"
#include "platform/neroapi/NeroApi.h"

namespace
{

// The table has static storage, so the span from MediaTypeNames stays valid after the call.
constexpr MediaTypeName kMediaTypes[] = {
    {"media_cd", MEDIA_CD},
    {"media_ddcd", MEDIA_DDCD},
    {"media_dvd_m", MEDIA_DVD_M},
    {"media_dvd_p", MEDIA_DVD_P},
    {"media_dvd_any", MEDIA_DVD_ANY},
    {"media_dvd_ram", MEDIA_DVD_RAM},
    {"media_ml", MEDIA_ML},
    {"media_mrw", MEDIA_MRW},
    {"media_no_cdr", MEDIA_NO_CDR},
    {"media_no_cdrw", MEDIA_NO_CDRW},
    {"media_cdrw", MEDIA_CDRW},
    {"media_cdr", MEDIA_CDR},
    {"media_dvd_rom", MEDIA_DVD_ROM},
    {"media_cdrom", MEDIA_CDROM},
    {"media_no_dvd_m_rw", MEDIA_NO_DVD_M_RW},
    {"media_no_dvd_m_r", MEDIA_NO_DVD_M_R},
    {"media_no_dvd_p_rw", MEDIA_NO_DVD_P_RW},
    {"media_no_dvd_p_r", MEDIA_NO_DVD_P_R},
    {"media_dvd_m_r", MEDIA_DVD_M_R},
    {"media_dvd_m_rw", MEDIA_DVD_M_RW},
    {"media_dvd_p_r", MEDIA_DVD_P_R},
    {"media_dvd_p_rw", MEDIA_DVD_P_RW},
    {"media_fpacket", MEDIA_FPACKET},
    {"media_vpacket", MEDIA_VPACKET},
    {"media_packetw", MEDIA_PACKETW},
    {"media_hdb", MEDIA_HDB},
};

} // namespace

std::span<const MediaTypeName> MediaTypeNames()
{
    return kMediaTypes;
}

// "media_cdr+media_cdrw" gives MEDIA_CDR | MEDIA_CDRW. Unknown names add no bits, so a result of 0
// means that nothing was recognised.
std::uint32_t ParseMediaTypeMask(std::string_view value)
{
    std::uint32_t mask = 0;
    for (;;)
    {
        const auto plus = value.find('+');
        // Without a plus, find returns npos and substr takes the whole remainder as the last
        // piece.
        const std::string_view piece = value.substr(0, plus);
        for (const MediaTypeName& media : kMediaTypes)
            if (ascii_text::EqualNoCase(piece, media.name))
                mask |= media.bits;
        if (plus == std::string_view::npos)
            break;
        value.remove_prefix(plus + 1);
    }
    return mask;
}
