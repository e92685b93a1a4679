// Kapsel - per-document undo history of image snapshots kept as BMP files.
#include "undo/undo_store.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <iterator>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/file_io.h"
#include "platform/msgbox.h"
#include "raster/dib.h"

namespace {

std::tm LocalNow()
{
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    return tm;
}

// Makes dir and its missing parents; true when it exists afterwards.
bool MakeDirectories(const std::string& dir)
{
    struct stat st {};
    if (::stat(dir.c_str(), &st) == 0)
        return S_ISDIR(st.st_mode);
    const auto slash = dir.find_last_of('/');
    if (slash != std::string::npos && slash > 0 && !MakeDirectories(dir.substr(0, slash)))
        return false;
    return ::mkdir(dir.c_str(), 0700) == 0 || errno == EEXIST;
}

std::atomic<unsigned> g_sequence{0};

} // namespace

CUndoStore::CUndoStore(std::string programDir, Clock clock)
    : m_programDir(std::move(programDir)), m_clock(clock ? std::move(clock) : Clock(LocalNow))
{
    if (!m_programDir.empty() && m_programDir.back() != '/')
        m_programDir += '/';
}

CUndoStore::~CUndoStore()
{
    Clear();
}

const UndoEntry* CUndoStore::EntryAt(int index) const
{
    if (index < 0 || index >= Count())
        return nullptr;
    return std::next(m_list.begin(), index)->get();
}

std::string CUndoStore::NewSnapshotPath(fileio::UniqueFd* claimed) const
{
    // KPS_D + YYMMDD + T + HHMMSS, then the process and a counter, so that
    // two pushes in one second or two documents never share a file.
    const std::tm tm = m_clock();
    char stem[64];
    std::snprintf(stem, sizeof stem, "KPS_D%02d%02d%02dT%02d%02d%02d", tm.tm_year % 100, tm.tm_mon + 1, tm.tm_mday,
                  tm.tm_hour, tm.tm_min, tm.tm_sec);
    for (;;) {
        char name[128];
        std::snprintf(name, sizeof name, "%s_%ld_%u.DIB", stem, static_cast<long>(::getpid()), g_sequence++);
        std::string path = Directory() + "/" + name;
        // Claim the name; a left-over file of an earlier run is never reused.
        fileio::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (fd) {
            if (claimed)
                *claimed = std::move(fd);
            return path;
        }
        if (errno != EEXIST)
            return std::string();
    }
}

pid_t CUndoStore::PidOfSnapshotName(const std::string& name)
{
    // KPS_D + 6 digits + T + 6 digits + _ + pid + _ + counter + .DIB
    if (name.size() < 24 || name.rfind("KPS_D", 0) != 0 || name[11] != 'T' || name[18] != '_' ||
        name.substr(name.size() - 4) != ".DIB")
        return 0;
    std::size_t i = 19;
    long pid = 0;
    while (i < name.size() && name[i] >= '0' && name[i] <= '9' && i < 29)
        pid = pid * 10 + (name[i++] - '0');
    if (i == 19 || i >= name.size() || name[i] != '_')
        return 0;
    return pid > 0 && pid <= 0x7FFFFFFF ? static_cast<pid_t>(pid) : 0;
}

int CUndoStore::RemoveSnapshotsOfEndedProcesses(const std::string& programDir)
{
    std::string dir = programDir;
    if (!dir.empty() && dir.back() != '/')
        dir += '/';
    return fileio::RemoveFilesOfEndedProcesses(dir + "KPSTMP", &CUndoStore::PidOfSnapshotName);
}

void CUndoStore::ReportOnce(const char* text)
{
    // One message per history (per image window), not one per edit.
    if (m_bReported)
        return;
    m_bReported = true;
    platform::MessageBox(text, platform::MB_OK | platform::MB_ICONEXCLAMATION);
}

int CUndoStore::Push(const UndoEntry& entry, const gdi::Dc& dc, bool enabled)
{
    if (!enabled) {
        m_bCanUndo = false;
        m_bCanRedo = false;
        return kDisabled;
    }
    if (!MakeDirectories(Directory())) {
        ReportOnce("ディレクトリが作成できませんでした。");
        return kDirectoryFailed;
    }
    // A snapshot is a working file of this process: written straight into
    // the file just claimed, with no flush to disk on the edit's path.
    fileio::UniqueFd fd;
    const std::string path = NewSnapshotPath(&fd);
    bool written = false;
    if (!path.empty()) {
        written = raster::WriteDcToBmpFd(fd.Get(), dc, entry.m_rcImage);
        written = fd.Reset() && written;
        if (!written)
            std::remove(path.c_str());
    }
    if (!written) {
        // Nothing recorded: UNDO offers only what the history really holds.
        m_bCanUndo = m_nCurrent > 0;
        ReportOnce("UNDO用のファイルを作成できませんでした。");
        return kWriteFailed;
    }
    Append(std::make_unique<UndoEntry>(UndoEntry{entry.m_rcImage, path, entry.m_attachment, entry.m_bBurn}));
    return 0;
}

int CUndoStore::PushSamePixels(const UndoEntry& entry, bool enabled)
{
    if (!enabled) {
        m_bCanUndo = false;
        m_bCanRedo = false;
        return kDisabled;
    }
    const UndoEntry* current = EntryAt(m_nCurrent);
    if (!current)
        return kDirectoryFailed;
    Append(std::make_unique<UndoEntry>(
        UndoEntry{current->m_rcImage, current->m_strFile, entry.m_attachment, entry.m_bBurn}));
    return 0;
}

void CUndoStore::RemoveFileOf(const UndoEntry& entry) const
{
    for (const auto& e : m_list)
        if (e.get() != &entry && e->m_strFile == entry.m_strFile)
            return;
    std::remove(entry.m_strFile.c_str());
}

void CUndoStore::Append(std::unique_ptr<UndoEntry> entry)
{
    // Snapshots after the cursor, left by earlier undos, go.
    while (m_nCurrent < Count() - 1) {
        RemoveFileOf(*m_list.back());
        m_list.pop_back();
    }
    m_list.push_back(std::move(entry));
    ++m_nCurrent;
    m_bCanUndo = m_nCurrent > 0;
    m_bCanRedo = false;
}

int CUndoStore::Undo(UndoEntry& entry)
{
    // Leaving a burn step, the step before it looks the same: go past it.
    const UndoEntry* current = EntryAt(m_nCurrent);
    const int back = current && current->m_bBurn && m_nCurrent >= 2 ? 2 : 1;
    const UndoEntry* prev = EntryAt(m_nCurrent - back);
    if (!prev) {
        m_bCanUndo = false;
        m_bCanRedo = true;
        return -1;
    }
    entry = *prev;
    m_nCurrent -= back;
    m_bCanUndo = m_nCurrent > 0;
    m_bCanRedo = true;
    return 0;
}

int CUndoStore::Redo(UndoEntry& entry)
{
    // A burn step looks like the step it leaves: the one after it follows.
    const UndoEntry* next = EntryAt(m_nCurrent + 1);
    const int ahead = next && next->m_bBurn && EntryAt(m_nCurrent + 2) ? 2 : 1;
    next = EntryAt(m_nCurrent + ahead);
    if (!next) {
        m_bCanUndo = true;
        m_bCanRedo = false;
        return -1;
    }
    entry = *next;
    m_nCurrent += ahead;
    m_bCanRedo = m_nCurrent < Count() - 1;
    m_bCanUndo = true;
    return 0;
}

void CUndoStore::Clear()
{
    for (const auto& e : m_list)
        std::remove(e->m_strFile.c_str()); // shared files go with the first
    m_list.clear();
    m_nCurrent = -1;
}
