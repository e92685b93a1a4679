// Kapsel - the image document: one per image window, owning the image.
#pragma once

#include <memory>
#include <string>

#include "app/command_routing.h"
#include "platform/gdi/gdi.h"

class DivuzoDoc : public CommandTarget {
public:
    DivuzoDoc();
    ~DivuzoDoc() override;
    DivuzoDoc(const DivuzoDoc&) = delete;
    DivuzoDoc& operator=(const DivuzoDoc&) = delete;

    // A new image: a white 500 x 500 image.
    virtual bool OnNewDocument();
    // An image read from a BMP file; false (with nothing changed) when the
    // file does not read.
    virtual bool OnOpenDocument(const std::string& path);

    bool OnCommand(unsigned) override { return false; }
    [[nodiscard]] bool HandlesCommand(unsigned) const override { return false; }

    void SetTitle(std::string title) { m_title = std::move(title); }
    [[nodiscard]] const std::string& GetTitle() const { return m_title; }
    void SetPathName(const std::string& path);
    [[nodiscard]] const std::string& GetPathName() const { return m_pathName; }

    // The image the window shows.
    std::unique_ptr<gdi::Dc> DisplayDc;
    gdi::RECT DisplayRect;

private:
    std::string m_title;
    std::string m_pathName;
};
