/*
 * Keeps each open document together with its list of child frames. For every window it creates a
 * view and a frame and adds them to the main window's area. Each frame's closed signal leads to
 * OnFrameClosed, which deletes the view, drops the frame and, with the last frame, the document,
 * then tells the main frame the set of documents changed. The destructor deletes all frames before
 * their documents.
 */
#include "app/doc_template.h"

#include <QFileInfo>
#include <QMdiArea>
#include <algorithm>

#include "app/child_frame.h"
#include "app/main_frame.h"
#include "document/divuzo_doc.h"
#include "view/divuzo_view.h"

CDocTemplate::CDocTemplate(CMainFrame* frame, std::string templateString)
    : m_frame(frame), m_string(std::move(templateString))
{
}

CDocTemplate::~CDocTemplate()
{
    CloseAllDocuments();
}

std::string CDocTemplate::GetDocString(DocStringIndex index) const
{
    // Returns the index-th field of the newline-separated template string. For example, "a\nb\nc"
    // with index 1 gives "b". An index past the last field gives an empty string.
    std::size_t start = 0;
    for (int i = 0; i < index; ++i) {
        start = m_string.find('\n', start);
        if (start == std::string::npos)
            return {};
        ++start;
    }
    const std::size_t end = m_string.find('\n', start);
    return m_string.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

DivuzoDoc* CDocTemplate::OpenDocumentFile(const QString& path, bool makeVisible)
{
    auto doc = std::make_unique<DivuzoDoc>();
    if (path.isEmpty()) {
        // The first new document gets the name field plus "1". The counter only moves on when
        // OnNewDocument succeeds, so a failed attempt does not use up a number.
        doc->SetTitle(GetDocString(docName) + std::to_string(m_untitled + 1));
        if (!doc->OnNewDocument())
            return nullptr;
        ++m_untitled;
    } else {
        // The absolute path is what gets stored, both as the document's path name and in the
        // recent-file list.
        const std::string full = QFileInfo(path).absoluteFilePath().toStdString();
        if (!doc->OnOpenDocument(full))
            return nullptr;
        doc->SetPathName(full);
        m_frame->AddToRecentFileList(QString::fromStdString(full));
    }
    DivuzoDoc* raw = doc.get();
    // The entry has to exist before AddFrame, because AddFrame finds the document in m_docs and
    // returns null otherwise.
    m_docs.push_back(Entry{std::move(doc), {}});
    AddFrame(raw, makeVisible);
    m_frame->OnDocumentsChanged();
    return raw;
}

DivuzoChildFrame* CDocTemplate::AddFrame(DivuzoDoc* doc, bool makeVisible)
{
    auto it = std::find_if(m_docs.begin(), m_docs.end(), [doc](const Entry& e) { return e.doc.get() == doc; });
    if (it == m_docs.end())
        return nullptr;
    auto* view = new DivuzoView(doc);
    auto* child = new DivuzoChildFrame(doc, view);
    it->frames.push_back(child);
    // The lambda captures this. CloseAllDocuments disconnects each frame before deleting it.
    QObject::connect(child, &DivuzoChildFrame::closed, [this](DivuzoChildFrame* f) { OnFrameClosed(f); });
    m_frame->MdiArea()->addSubWindow(child);
    UpdateFrameTitles(doc);
    // The frame is at least 240×180 even when its size hint is smaller.
    child->resize(child->sizeHint().expandedTo(QSize(240, 180)));
    // Only a visible frame gets the initial update and becomes the active window.
    if (makeVisible) {
        child->show();
        view->OnInitialUpdate();
        m_frame->MdiArea()->setActiveSubWindow(child);
    }
    return child;
}

DivuzoChildFrame* CDocTemplate::OpenNewWindow(DivuzoDoc* doc)
{
    DivuzoChildFrame* child = AddFrame(doc, true);
    if (child) {
        // The new view shows the document as it is now, at the zoom and
        // angle of the window it was opened from.
        if (DivuzoChildFrame* first = FrameOf(doc); first && first != child) {
            // These are copied after AddFrame has already run OnInitialUpdate. FrameOf returns the
            // oldest frame, and the new one was appended, so first differs from child unless child
            // is the only frame.
            child->GetView()->ImageZoom = first->GetView()->ImageZoom;
            child->GetView()->ImageAngle = first->GetView()->ImageAngle;
        }
        m_frame->OnDocumentsChanged();
    }
    return child;
}

void CDocTemplate::UpdateFrameTitles(const DivuzoDoc* doc)
{
    for (const Entry& e : m_docs) {
        if (e.doc.get() != doc)
            continue;
        const QString title = QString::fromStdString(doc->GetTitle());
        for (std::size_t i = 0; i < e.frames.size(); ++i)
            e.frames[i]->setWindowTitle(e.frames.size() == 1 ? title : title + QStringLiteral(":%1").arg(i + 1));
    }
}

std::vector<DivuzoDoc*> CDocTemplate::Documents() const
{
    std::vector<DivuzoDoc*> docs;
    for (const Entry& e : m_docs)
        docs.push_back(e.doc.get());
    return docs;
}

DivuzoChildFrame* CDocTemplate::FrameOf(const DivuzoDoc* doc) const
{
    for (const Entry& e : m_docs)
        if (e.doc.get() == doc)
            return e.frames.empty() ? nullptr : e.frames.front();
    return nullptr;
}

std::vector<DivuzoChildFrame*> CDocTemplate::FramesOf(const DivuzoDoc* doc) const
{
    for (const Entry& e : m_docs)
        if (e.doc.get() == doc)
            return e.frames;
    return {};
}

bool CDocTemplate::HasFrame(const DivuzoChildFrame* frame) const
{
    for (const Entry& e : m_docs)
        if (std::find(e.frames.begin(), e.frames.end(), frame) != e.frames.end())
            return true;
    return false;
}

void CDocTemplate::CloseDocument(DivuzoDoc* doc)
{
    // Each close takes its window out of the list; the last one takes the document.
    for (DivuzoChildFrame* f : FramesOf(doc))
        f->close();
}

void CDocTemplate::OnFrameClosed(DivuzoChildFrame* frame)
{
    for (auto it = m_docs.begin(); it != m_docs.end(); ++it) {
        auto f = std::find(it->frames.begin(), it->frames.end(), frame);
        if (f == it->frames.end())
            continue;
        // The view goes first, then (with its last window) the document; the
        // frame deletes itself.
        QWidget* view = frame->widget();
        frame->setWidget(nullptr);
        delete view;
        // Erasing the entry destroys its unique_ptr and with it the document. The loop breaks
        // right away because that erase invalidates it.
        it->frames.erase(f);
        if (it->frames.empty())
            m_docs.erase(it);
        else
            UpdateFrameTitles(it->doc.get());
        break;
    }
    // This is called even when the frame was not found in any entry.
    m_frame->OnDocumentsChanged();
}

void CDocTemplate::CloseAllDocuments()
{
    // Works from the back. Each document's frames are deleted first, then popping the entry
    // destroys the document.
    while (!m_docs.empty()) {
        for (DivuzoChildFrame* f : m_docs.back().frames) {
            // Disconnected first, so deleting the frame sends nothing back into this template
            // while its list is being torn down.
            QObject::disconnect(f, nullptr, nullptr, nullptr);
            delete f; // with its view, before the document
        }
        m_docs.pop_back();
    }
}
