// Kapsel - per-document undo history of image snapshots kept as BMP files.
#pragma once

#include <ctime>
#include <functional>
#include <list>
#include <memory>
#include <string>

#include "platform/file_io.h"
#include "platform/gdi/gdi.h"

struct UndoEntry {
    gdi::RECT m_rcImage;
    std::string m_strFile;
    // What the window keeps beside the pixels at this step (its marks);
    // the history only holds it.
    std::shared_ptr<const void> m_attachment{};
    // The step that made the previous step's marks pixels: it looks just
    // like that step, so undo and redo pass over the pair as one.
    bool m_bBurn = false;
};

class CUndoStore {
public:
    // Clock giving the local time of a push; replaceable for tests.
    using Clock = std::function<std::tm()>;

    // programDir ends in '/'; snapshots go to programDir + "KPSTMP".
    explicit CUndoStore(std::string programDir, Clock clock = {});
    virtual ~CUndoStore();
    CUndoStore(const CUndoStore&) = delete;
    CUndoStore& operator=(const CUndoStore&) = delete;

    static constexpr int kDirectoryFailed = -1;
    static constexpr int kDisabled = -2;
    static constexpr int kWriteFailed = -3;

    // Records the image of dc (from (0, 0), the entry's size). 0 when
    // recorded, -1 when the folder could not be made, -2 when disabled,
    // -3 when the snapshot could not be written (nothing recorded). A folder
    // or file that cannot be made is reported once per store.
    int Push(const UndoEntry& entry, const gdi::Dc& dc, bool enabled);
    // Records a step whose pixels are the current step's (the same
    // snapshot file, no copy written): entry's attachment and burn flag
    // with the current rectangle. Same results as Push; -1 also when there
    // is no current step to share.
    int PushSamePixels(const UndoEntry& entry, bool enabled);
    int Undo(UndoEntry& entry);
    int Redo(UndoEntry& entry);
    void Clear();

    [[nodiscard]] int Count() const { return static_cast<int>(m_list.size()); }
    [[nodiscard]] int Current() const { return m_nCurrent; }
    [[nodiscard]] const UndoEntry* EntryAt(int index) const;
    [[nodiscard]] std::string Directory() const { return m_programDir + "KPSTMP"; }

    // The process id in a snapshot's file name, or 0 for any other name.
    [[nodiscard]] static pid_t PidOfSnapshotName(const std::string& name);
    // Removes the snapshots under programDir + "KPSTMP" that processes which
    // no longer run left behind (killed, power lost); a running instance's
    // files stay. Returns how many went.
    static int RemoveSnapshotsOfEndedProcesses(const std::string& programDir);

    // Whether UNDO has a step to go back to now: the flag of the rules and
    // an entry before the cursor (a fresh or failed history has none).
    [[nodiscard]] bool CanUndoNow() const { return m_bCanUndo && m_nCurrent > 0; }

    bool m_bCanUndo = true;
    bool m_bCanRedo = false;

private:
    [[nodiscard]] std::string NewSnapshotPath(fileio::UniqueFd* claimed = nullptr) const;

    void ReportOnce(const char* text);
    // Adds the entry after the cursor, dropping the steps after it.
    void Append(std::unique_ptr<UndoEntry> entry);
    // Removes an entry's file unless another entry still uses it.
    void RemoveFileOf(const UndoEntry& entry) const;

    std::string m_programDir;
    bool m_bReported = false;
    Clock m_clock;
    std::list<std::unique_ptr<UndoEntry>> m_list;
    int m_nCurrent = -1;
};
