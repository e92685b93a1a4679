// Kapsel tests - the undo history.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "platform/msgbox.h"
#include "raster/dib.h"
#include "tests/raster/test_helpers.h"
#include "undo/undo_store.h"

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

// A fixed clock. tm_year counts from 1900 and tm_mon from 0, so 99 and 11 give the D991231T235959
// stamp that the snapshot name checks expect.
std::tm FixedTime()
{
    std::tm tm{};
    tm.tm_year = 99;
    tm.tm_mon = 11;
    tm.tm_mday = 31;
    tm.tm_hour = 23;
    tm.tm_min = 59;
    tm.tm_sec = 59;
    return tm;
}

// An entry whose image rectangle is w by h from the origin, with an empty file member; Push gives
// the entry its snapshot file.
UndoEntry Entry(int w, int h)
{
    return UndoEntry{gdi::RECT{0, 0, w, h}, {}};
}

// A missing folder counts as 0 files, since directory_iterator would throw on it.
int FilesIn(const std::string& dir)
{
    if (!fs::exists(dir))
        return 0;
    return static_cast<int>(std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
}

} // namespace

TEST(UndoStore, FirstSnapshotLeavesNothingToUndo)
{
    TempDir dir;
    // Even with a trailing slash on the base, the snapshot goes into base/KPSTMP, as the parent
    // path check shows.
    CUndoStore store(dir.Path() + "/", FixedTime);
    // An empty store starts with m_bCanUndo set. The first Push clears it, because the first
    // snapshot is the capture and has nothing before it.
    EXPECT_TRUE(store.m_bCanUndo);
    EXPECT_FALSE(store.m_bCanRedo);
    auto dc = MakeImageDc(8, 6, Pattern);
    ASSERT_EQ(store.Push(Entry(8, 6), *dc, true), 0);
    EXPECT_EQ(store.Count(), 1);
    EXPECT_EQ(store.Current(), 0);
    EXPECT_FALSE(store.m_bCanUndo);
    const std::string file = store.EntryAt(0)->m_strFile;
    EXPECT_EQ(fs::path(file).parent_path(), fs::path(dir.Path()) / "KPSTMP");
    // rfind at position 0 only matches at the start, so this is a prefix test; the name goes on
    // past the stamp.
    EXPECT_EQ(fs::path(file).filename().string().rfind("KPS_D991231T235959", 0), 0u) << file;
    EXPECT_EQ(fs::path(file).extension(), ".DIB");
    gdi::BitmapPtr bm;
    ASSERT_TRUE(raster::LoadBmpFile(file, bm));
    // The far corner pixel of the 8x6 image shows that the whole area was written.
    EXPECT_EQ(bm->GetValue(7, 5), Pattern(7, 5));
}

TEST(UndoStore, UndoRedoCursorAndFiles)
{
    TempDir dir;
    CUndoStore store(dir.Path(), FixedTime);
    auto dc = MakeImageDc(4, 4, Pattern);
    // After three snapshots Current is 2, which leaves two steps to undo.
    ASSERT_EQ(store.Push(Entry(4, 4), *dc, true), 0); // the capture
    ASSERT_EQ(store.Push(Entry(3, 4), *dc, true), 0); // first edit
    ASSERT_EQ(store.Push(Entry(2, 4), *dc, true), 0); // second edit
    EXPECT_TRUE(store.m_bCanUndo);
    const std::string first = store.EntryAt(0)->m_strFile, second = store.EntryAt(1)->m_strFile;

    UndoEntry e;
    // Undo moves the cursor back one and hands out the entry it lands on, so the first undo yields
    // the first edit's file and its 3-wide rectangle.
    ASSERT_EQ(store.Undo(e), 0);
    EXPECT_EQ(e.m_strFile, second);
    EXPECT_EQ(e.m_rcImage.right, 3);
    ASSERT_EQ(store.Undo(e), 0);
    EXPECT_EQ(e.m_strFile, first);
    EXPECT_FALSE(store.m_bCanUndo);
    EXPECT_TRUE(store.m_bCanRedo);
    // At index 0, Undo returns -1 and leaves the cursor and both flags as they were.
    EXPECT_EQ(store.Undo(e), -1);
    EXPECT_EQ(store.Current(), 0);
    EXPECT_FALSE(store.m_bCanUndo);
    EXPECT_TRUE(store.m_bCanRedo);

    ASSERT_EQ(store.Redo(e), 0);
    EXPECT_EQ(e.m_strFile, second);
    EXPECT_TRUE(store.m_bCanRedo);
    // The cursor is back at 0, so entries 1 and 2 lie past it when the next Push comes.
    ASSERT_EQ(store.Undo(e), 0);

    // A new edit after the undos drops the two later snapshots and their files.
    const std::string dropped1 = store.EntryAt(1)->m_strFile, dropped2 = store.EntryAt(2)->m_strFile;
    // Push drops every entry past Current, deletes their files and then appends: index 0 plus the
    // new entry gives a count of 2.
    ASSERT_EQ(store.Push(Entry(1, 1), *dc, true), 0);
    EXPECT_EQ(store.Count(), 2);
    EXPECT_EQ(store.Current(), 1);
    EXPECT_FALSE(fs::exists(dropped1));
    EXPECT_FALSE(fs::exists(dropped2));
    EXPECT_EQ(store.Redo(e), -1);
    EXPECT_TRUE(store.m_bCanUndo);
    EXPECT_FALSE(store.m_bCanRedo);
    // Only the capture and the new snapshot remain on disk.
    EXPECT_EQ(FilesIn(store.Directory()), 2);
}

TEST(UndoStore, StepsSharingPixelsKeepTheirFileWhileAnyUsesIt)
{
    TempDir dir;
    CUndoStore store(dir.Path(), FixedTime);
    auto dc = MakeImageDc(4, 4, Pattern);
    // When there is no entry to share, PushSamePixels reports kDirectoryFailed.
    EXPECT_EQ(store.PushSamePixels(UndoEntry{}, true), CUndoStore::kDirectoryFailed); // nothing to share yet
    ASSERT_EQ(store.Push(Entry(4, 4), *dc, true), 0);
    const auto marks = std::make_shared<const int>(7);
    // The third member is the attachment. The new entry takes the file and rectangle of the
    // current entry and keeps only its own attachment.
    ASSERT_EQ(store.PushSamePixels(UndoEntry{{}, {}, marks}, true), 0);
    ASSERT_EQ(store.Count(), 2);
    EXPECT_EQ(store.EntryAt(1)->m_strFile, store.EntryAt(0)->m_strFile);
    EXPECT_EQ(store.EntryAt(1)->m_rcImage.right, 4);
    EXPECT_EQ(store.EntryAt(1)->m_attachment, marks);
    EXPECT_EQ(FilesIn(store.Directory()), 1); // no copy written
    UndoEntry e;
    ASSERT_EQ(store.Undo(e), 0);
    // Undoing back to the capture yields the capture's entry, which has no attachment.
    EXPECT_EQ(e.m_attachment, nullptr);
    // A new step drops the shared one; the file stays for the step before.
    ASSERT_EQ(store.PushSamePixels(UndoEntry{{}, {}, marks}, true), 0);
    ASSERT_EQ(store.Undo(e), 0);
    // This Push drops entry 1, which names the same file as entry 0. The file survives because
    // entry 0 still uses it, and the new snapshot makes two files.
    ASSERT_EQ(store.Push(Entry(4, 4), *dc, true), 0);
    EXPECT_TRUE(fs::exists(store.EntryAt(0)->m_strFile));
    EXPECT_EQ(FilesIn(store.Directory()), 2);
    // Passing false makes PushSamePixels return kDisabled.
    EXPECT_EQ(store.PushSamePixels(UndoEntry{}, false), CUndoStore::kDisabled);
    store.Clear();
    // Clear deletes every snapshot file.
    EXPECT_EQ(FilesIn(store.Directory()), 0);
}

TEST(UndoStore, UndoAndRedoPassOverABurnStepAndTheStepItLooksLike)
{
    // capture, mark, burn (looks like the mark step), turn, mark
    TempDir dir;
    CUndoStore store(dir.Path(), FixedTime);
    auto dc = MakeImageDc(4, 4, Pattern);
    ASSERT_EQ(store.Push(Entry(4, 4), *dc, true), 0);
    ASSERT_EQ(store.PushSamePixels(UndoEntry{{}, {}, std::make_shared<const int>(1)}, true), 0);
    // The fourth member set to true marks this entry as a burn step.
    ASSERT_EQ(store.Push(UndoEntry{gdi::RECT{0, 0, 4, 4}, {}, {}, true}, *dc, true), 0);
    ASSERT_EQ(store.Push(Entry(4, 4), *dc, true), 0);
    ASSERT_EQ(store.PushSamePixels(UndoEntry{{}, {}, std::make_shared<const int>(2)}, true), 0);
    UndoEntry e;
    // Undo from 4 goes to 3 and then to the burn step at 2. From there it skips index 1, the mark
    // step the burn looks like, and lands on 0.
    const std::vector<int> undoTo = {3, 2, 0};
    for (int want : undoTo) {
        ASSERT_EQ(store.Undo(e), 0);
        EXPECT_EQ(store.Current(), want);
    }
    EXPECT_EQ(store.Undo(e), -1);
    // Redo from 0 reaches 1, then skips the burn step at 2 and lands on 3.
    const std::vector<int> redoTo = {1, 3, 4};
    for (int want : redoTo) {
        ASSERT_EQ(store.Redo(e), 0);
        EXPECT_EQ(store.Current(), want);
    }
    EXPECT_EQ(store.Redo(e), -1);
    // A burn step that is the last one is reached by redo.
    TempDir dir2;
    CUndoStore saved(dir2.Path(), FixedTime);
    ASSERT_EQ(saved.Push(Entry(4, 4), *dc, true), 0);
    ASSERT_EQ(saved.PushSamePixels(UndoEntry{{}, {}, std::make_shared<const int>(1)}, true), 0);
    ASSERT_EQ(saved.Push(UndoEntry{gdi::RECT{0, 0, 4, 4}, {}, {}, true}, *dc, true), 0);
    // With the burn as the last step, undo still skips index 1. Redo reaches 2 because nothing
    // lies past it.
    ASSERT_EQ(saved.Undo(e), 0);
    EXPECT_EQ(saved.Current(), 0);
    ASSERT_EQ(saved.Redo(e), 0);
    EXPECT_EQ(saved.Current(), 1);
    ASSERT_EQ(saved.Redo(e), 0);
    EXPECT_EQ(saved.Current(), 2);
    EXPECT_TRUE(e.m_bBurn);
}

TEST(UndoStore, DisabledClearAndDestruction)
{
    TempDir dir;
    auto dc = MakeImageDc(4, 4, Pattern);
    {
        CUndoStore store(dir.Path(), FixedTime);
        ASSERT_EQ(store.Push(Entry(4, 4), *dc, true), 0);
        ASSERT_EQ(store.Push(Entry(4, 4), *dc, true), 0);
        // When disabled, Push returns kDisabled and clears both flags, but the stored entries stay
        // until Clear.
        EXPECT_EQ(store.Push(Entry(4, 4), *dc, false), CUndoStore::kDisabled);
        EXPECT_FALSE(store.m_bCanUndo);
        EXPECT_FALSE(store.m_bCanRedo);
        EXPECT_EQ(store.Count(), 2);
        store.Clear();
        // After Clear the cursor is -1, the value of an empty store.
        EXPECT_EQ(store.Current(), -1);
        EXPECT_EQ(FilesIn(store.Directory()), 0);
        // Switched on again: the current image is a new first snapshot.
        ASSERT_EQ(store.Push(Entry(4, 4), *dc, true), 0);
        EXPECT_EQ(store.Current(), 0);
        EXPECT_FALSE(store.m_bCanUndo);
        EXPECT_EQ(FilesIn(store.Directory()), 1);
    }
    // The destructor removes the store's files but keeps the KPSTMP folder.
    EXPECT_EQ(FilesIn(dir.Path() + "/KPSTMP"), 0);
    EXPECT_TRUE(fs::is_directory(dir.Path() + "/KPSTMP")); // the folder stays
}

TEST(UndoStore, NamesNeverCollide)
{
    TempDir dir;
    auto dc = MakeImageDc(2, 2, Pattern);
    // Two stores in one folder share the same clock, yet all six files exist, so the names must
    // differ beyond the stamp.
    CUndoStore a(dir.Path(), FixedTime), b(dir.Path(), FixedTime);
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(a.Push(Entry(2, 2), *dc, true), 0);
        ASSERT_EQ(b.Push(Entry(2, 2), *dc, true), 0);
    }
    EXPECT_EQ(FilesIn(a.Directory()), 6);
    // A left-over file of an earlier run is never overwritten.
    const std::string stray = a.Directory() + "/KPS_D991231T235959.DIB";
    std::ofstream(stray) << "x";
    ASSERT_EQ(a.Push(Entry(2, 2), *dc, true), 0);
    EXPECT_EQ(FilesIn(a.Directory()), 8);
}

TEST(UndoStore, FolderThatCannotBeMadeShowsTheMessage)
{
    TempDir dir;
    // A regular file stands where a folder is needed, so the folder cannot be created under it.
    std::ofstream(dir.File("file")) << "not a folder";
    std::vector<std::string> shown;
    // The handler records the message instead of showing it; the previous handler is restored
    // after the Push.
    auto old = platform::SetMessageBoxHandler([&](const std::string& t, unsigned) {
        shown.push_back(t);
        return platform::IDOK;
    });
    auto dc = MakeImageDc(2, 2, Pattern);
    CUndoStore store(dir.File("file") + "/", FixedTime);
    EXPECT_EQ(store.Push(Entry(2, 2), *dc, true), CUndoStore::kDirectoryFailed);
    platform::SetMessageBoxHandler(old);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0], "ディレクトリが作成できませんでした。");
    EXPECT_EQ(store.Count(), 0);
    EXPECT_EQ(store.Current(), -1);
}

TEST(UndoStore, SnapshotThatCannotBeWrittenIsNotRecorded)
{
    TempDir dir;
    auto dc = MakeImageDc(4, 4, Pattern);
    CUndoStore store(dir.Path(), FixedTime);
    ASSERT_EQ(store.Push(Entry(4, 4), *dc, true), 0);
    // A size the converter refuses: nothing may be recorded or left behind.
    EXPECT_EQ(store.Push(UndoEntry{gdi::RECT{0, 0, 100000, 100000}, {}}, *dc, true), CUndoStore::kWriteFailed);
    EXPECT_EQ(store.Count(), 1);
    EXPECT_EQ(store.Current(), 0);
    EXPECT_EQ(FilesIn(store.Directory()), 1);
    UndoEntry e;
    EXPECT_EQ(store.Undo(e), -1);
}

TEST(UndoStore, SnapshotsOfEndedProcessesGoAtStartAndLiveOnesStay)
{
    TempDir dir;
    // A child that exits at once and is reaped leaves behind a pid with no running process, unless
    // the pid has since been reused.
    const pid_t ended = [] {
        const pid_t child = ::fork();
        if (child == 0)
            ::_exit(0);
        ::waitpid(child, nullptr, 0);
        return child;
    }();
    {
        // A live store of this process, with one snapshot.
        CUndoStore live(dir.Path() + "/");
        auto dc = MakeImageDc(4, 4, Pattern);
        ASSERT_EQ(live.Push(UndoEntry{gdi::RECT{0, 0, 4, 4}, ""}, *dc, true), 0);
        const std::string dead = "KPS_D261212T101010_" + std::to_string(ended) + "_0.DIB";
        // Pid 1 is the init process, which is always running.
        const std::string other = "KPS_D261212T101010_1_3.DIB"; // a running process
        WriteFileBytes(dir.File("KPSTMP/" + dead), {1});
        WriteFileBytes(dir.File("KPSTMP/" + other), {1});
        WriteFileBytes(dir.File("KPSTMP/notes.txt"), {1});
        // The return value counts the files removed: only the ended process's file. Files of
        // running processes, names outside the pattern and this store's own snapshot all stay.
        EXPECT_EQ(CUndoStore::RemoveSnapshotsOfEndedProcesses(dir.Path()), 1);
        EXPECT_FALSE(fs::exists(dir.File("KPSTMP/" + dead)));
        EXPECT_TRUE(fs::exists(dir.File("KPSTMP/" + other)));
        EXPECT_TRUE(fs::exists(dir.File("KPSTMP/notes.txt")));
        EXPECT_TRUE(fs::exists(live.EntryAt(0)->m_strFile));
    }
    // Only a name of exactly the pattern yields its pid. A wrong extension, an empty pid, a
    // missing T or a non-digit pid each yield 0.
    const std::pair<const char*, pid_t> names[] = {
        {"KPS_D261212T101010_4242_0.DIB", 4242}, {"KPS_D261212T101010_4242_0.BMP", 0}, {"KPS_D261212T101010__0.DIB", 0},
        {"KPS_D2612121101010_4242_0.DIB", 0},    {"KPS_D261212T101010_42x_0.DIB", 0},
    };
    for (const auto& [name, pid] : names)
        EXPECT_EQ(CUndoStore::PidOfSnapshotName(name), pid) << name;
}
