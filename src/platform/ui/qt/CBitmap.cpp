/*
 * Owns a pixmap loaded from a resource's image path and hands out its address as an opaque handle.
 */
#include "platform/ui/qt/CBitmap.h"

#include "platform/ui/Resources.h"

#include <QPixmap>

CBitmap::CBitmap() = default;
CBitmap::~CBitmap() = default;

BOOL CBitmap::LoadBitmap(UINT nIDResource)
{
    auto pixmap =
        std::make_unique<QPixmap>(QString::fromStdString(ui::ResourceImagePath(nIDResource)));
    if (pixmap->isNull())
    {
        m_pixmap.reset();
        return FALSE;
    }
    m_pixmap = std::move(pixmap);
    return TRUE;
}

BOOL CBitmap::DeleteObject()
{
    const BOOL had = m_pixmap ? TRUE : FALSE;
    m_pixmap.reset();
    return had;
}

HBITMAP CBitmap::GetSafeHandle() const
{
    // A successful LoadBitmap frees the old pixmap, so handles taken before it must not be used
    // afterwards.
    return reinterpret_cast<HBITMAP>(m_pixmap.get());
}
