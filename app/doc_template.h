// Kapsel - the document template: makes image documents with their child
// frame and view, numbers new ones KPS_DOC1, KPS_DOC2 ..., and keeps the
// list of open documents.
#pragma once

#include <QString>
#include <memory>
#include <string>
#include <vector>

class CMainFrame;
class DivuzoChildFrame;
class DivuzoDoc;

class CDocTemplate {
public:
    enum DocStringIndex {
        windowTitle = 0,
        docName = 1,
        fileNewName = 2,
        filterName = 3,
        filterExt = 4,
        regFileTypeId = 5,
        regFileTypeName = 6
    };

    CDocTemplate(CMainFrame* frame, std::string templateString);
    ~CDocTemplate();

    [[nodiscard]] std::string GetDocString(DocStringIndex index) const;
    // An empty path makes a new document (OnNewDocument), else the file is
    // opened (OnOpenDocument). Null when that fails; the window is then gone.
    DivuzoDoc* OpenDocumentFile(const QString& path, bool makeVisible = true);
    [[nodiscard]] std::vector<DivuzoDoc*> Documents() const;
    // The document's first window, and all of them in the order opened.
    [[nodiscard]] DivuzoChildFrame* FrameOf(const DivuzoDoc* doc) const;
    [[nodiscard]] std::vector<DivuzoChildFrame*> FramesOf(const DivuzoDoc* doc) const;
    // True while the frame is one of a document's windows (not closing).
    [[nodiscard]] bool HasFrame(const DivuzoChildFrame* frame) const;
    // "新しいウィンドウを開く": another window with its own view on the same
    // document; every window of a document shows every change.
    DivuzoChildFrame* OpenNewWindow(DivuzoDoc* doc);
    // Closes every window of the document, and so the document.
    void CloseDocument(DivuzoDoc* doc);
    // Window titles: the document's title, with ":1", ":2" ... while it has
    // more than one window.
    void UpdateFrameTitles(const DivuzoDoc* doc);
    void CloseAllDocuments();

private:
    void OnFrameClosed(DivuzoChildFrame* frame);
    DivuzoChildFrame* AddFrame(DivuzoDoc* doc, bool makeVisible);

    CMainFrame* m_frame;
    std::string m_string;
    int m_untitled = 0;
    struct Entry {
        std::unique_ptr<DivuzoDoc> doc;
        std::vector<DivuzoChildFrame*> frames;
    };
    std::vector<Entry> m_docs;
};
