#include "document/divuzo_doc.h"

#include "raster/dib.h"
#include "raster/transform.h"

DivuzoDoc::DivuzoDoc() : DisplayDc(gdi::Dc::CreateCompatible(nullptr)) {}

DivuzoDoc::~DivuzoDoc() = default;

bool DivuzoDoc::OnNewDocument()
{
    gdi::BitmapPtr bm = gdi::CreateCompatibleBitmap(*gdi::Dc::CreateDisplay(), 500, 500);
    if (!bm)
        return false;
    DisplayDc->SelectObject(bm);
    gdi::PatBlt(*DisplayDc, 0, 0, 500, 500, gdi::WHITENESS);
    DisplayRect = gdi::RECT{0, 0, 500, 500};
    return true;
}

bool DivuzoDoc::OnOpenDocument(const std::string& path)
{
    gdi::BitmapPtr bm;
    if (!raster::LoadBmpFile(path, bm))
        return false;
    DisplayDc->SelectObject(bm);
    DisplayRect = gdi::RECT{0, 0, bm->Width(), bm->Height()};
    return true;
}

void DivuzoDoc::SetPathName(const std::string& path)
{
    m_pathName = path;
    const auto slash = path.find_last_of('/');
    m_title = slash == std::string::npos ? path : path.substr(slash + 1);
}
