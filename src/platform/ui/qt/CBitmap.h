// A picture loaded from the program's resources. User-interface thread.
#pragma once

#include "platform/ui/WinTypes.h"

#include <memory>

class QPixmap;

class CBitmap
{
public:
    CBitmap();
    ~CBitmap();
    CBitmap(const CBitmap&) = delete;
    CBitmap& operator=(const CBitmap&) = delete;

    // FALSE when the resource is missing or unreadable; the bitmap is then empty.
    BOOL LoadBitmap(UINT nIDResource);
    BOOL DeleteObject();
    // The handle while the bitmap holds a picture, else null; valid until
    // DeleteObject or destruction.
    HBITMAP GetSafeHandle() const;
    operator HBITMAP() const { return GetSafeHandle(); }

private:
    std::unique_ptr<QPixmap> m_pixmap;
};
