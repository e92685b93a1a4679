// Kapsel - the image document: one per image window, owning the base image,
// the display image, the floating-selection surfaces and the undo history.
#pragma once

#include <memory>
#include <string>

#include "app/command_routing.h"
#include "markup/marks.h"
#include "platform/gdi/gdi.h"
#include "undo/undo_store.h"

class DivuzoDoc : public CommandTarget {
public:
    DivuzoDoc();
    ~DivuzoDoc() override;
    DivuzoDoc(const DivuzoDoc&) = delete;
    DivuzoDoc& operator=(const DivuzoDoc&) = delete;

    // A blank image (NewBlankImage 1) or a capture of CaptureMode. False when
    // no image came of it (the capture found nothing to take).
    virtual bool OnNewDocument();
    // An image read from a file; false (with nothing changed) when it does not read.
    virtual bool OnOpenDocument(const std::string& path);

    // The capture modes; each is false when there was nothing to capture.
    bool CaptureActiveWindow();
    bool CaptureDesktop();
    bool CaptureRange();
    // The scrolling capture (Shell().ScrollByHand: the user scrolls).
    bool CaptureScroll();
    // The display image shows the base image one for one: it shares the base
    // bitmap's pixels (copy on write: a zoom or turn makes a bitmap of its
    // own; the edits made on the display are committed to the base at once).
    void ShowBase();
    [[nodiscard]] bool DisplaySharesBase() const;
    // Empty floating-selection contexts: their bitmaps come with a floating
    // selection (sized to it) and go when it is committed or dropped.
    void ReleaseWorkBuffers();
    // The size of a new blank image: 500 x 500, or that of a bitmap on the clipboard.
    static gdi::RECT BlankImageSize();

    bool OnCommand(unsigned) override { return false; }
    [[nodiscard]] bool HandlesCommand(unsigned) const override { return false; }

    void SetTitle(std::string title) { m_title = std::move(title); }
    [[nodiscard]] const std::string& GetTitle() const { return m_title; }
    void SetPathName(const std::string& path);
    [[nodiscard]] const std::string& GetPathName() const { return m_pathName; }

    gdi::RECT DisplayRect;
    gdi::RECT BaseRect;
    std::unique_ptr<gdi::Dc> DisplayDc;
    gdi::BitmapPtr DisplayBitmap;
    std::unique_ptr<gdi::Dc> BaseDc;
    gdi::BitmapPtr BaseBitmap;
    gdi::RECT Selection;
    gdi::RECT FrameRect;
    gdi::RECT FloatBaseRect;
    std::unique_ptr<gdi::Dc> FloatBaseDc;
    gdi::BitmapPtr FloatBaseBitmap;
    std::unique_ptr<gdi::Dc> FloatDc;
    gdi::BitmapPtr FloatBitmap;
    int PasteEnabled = 0;
    int CutEnabled = 0;
    int CopyEnabled = 0;
    int HasSelection = 0;
    int Transparent = 1;
    int RotateEnabled = 0;
    int ZoomEnabled = 0;
    int TransformEnabled = 0;
    int UndoEnabled = 1;
    std::unique_ptr<CUndoStore> UndoStore;
    // The marks over the display image, in its pixels, until burned; the
    // version counts their changes (each window keeps its picture with them).
    std::vector<markup::Mark> Marks;
    unsigned MarksVersion = 0;

private:
    // Display image, auto-save, main window back, external program, end of
    // the capture, work buffers and the first undo entry.
    void CompleteCapture();
    // A capture of a Wayland back end as the base image; false for none.
    bool TakeCapturedImage(const gdi::BitmapPtr& image);
    void PushFirstSnapshot();

    std::string m_title;
    std::string m_pathName;
};
