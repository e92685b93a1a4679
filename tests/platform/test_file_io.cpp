// Kapsel tests - regular files only, temporary files, replacing saves and
// the clean-up of files left by ended processes.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/file_io.h"
#include "tests/raster/test_helpers.h"

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

fileio::Writer Bytes(const std::string& text)
{
    // The text is captured by value, so the writer stays valid after the argument is gone.
    return [text](int fd, const std::string&) { return fileio::WriteAll(fd, text.data(), text.size()); };
}

std::string Text(const std::string& path)
{
    const auto b = ReadFileBytes(path);
    return std::string(b.begin(), b.end());
}

mode_t ModeOf(const std::string& path)
{
    // lstat reports a link itself rather than its target; st starts zeroed, so a missing path
    // gives mode 0.
    struct stat st {};
    ::lstat(path.c_str(), &st);
    return st.st_mode;
}

std::vector<std::string> Names(const std::string& dir)
{
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir))
        names.push_back(e.path().filename().string());
    // Sorted so that directory order does not affect comparisons.
    std::sort(names.begin(), names.end());
    return names;
}

// A process that has ended, whose id is free.
pid_t EndedPid()
{
    // The child exits at once and is reaped, so its id no longer names a running process or a
    // zombie.
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    ::waitpid(child, nullptr, 0);
    return child;
}

} // namespace

TEST(ReplaceFile, NewAndExistingFilesGetTheirContentAndMode)
{
    TempDir dir;
    const std::string a = dir.File("a.bmp");
    ASSERT_TRUE(fileio::ReplaceFile(a, Bytes("first")));
    EXPECT_EQ(Text(a), "first");
    // umask has no read-only form: setting it returns the old value, which is then restored.
    const mode_t mask = ::umask(022);
    ::umask(mask);
    // A new file gets 0666 less the umask, for example 0644 under 022.
    EXPECT_EQ(ModeOf(a) & 07777, 0666 & ~mask);
    ASSERT_EQ(::chmod(a.c_str(), 0640), 0);
    ASSERT_TRUE(fileio::ReplaceFile(a, Bytes("second, longer")));
    EXPECT_EQ(Text(a), "second, longer");
    // An existing file keeps its own mode across the replace.
    EXPECT_EQ(ModeOf(a) & 07777, 0640u);
    // Only the target remains; no temporary file is left beside it.
    EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{"a.bmp"});
}

TEST(ReplaceFile, AFailedWriteLeavesTheOldFileAndNoNewOne)
{
    TempDir dir;
    const std::string a = dir.File("a.bmp");
    WriteFileBytes(a, {'o', 'l', 'd'});
    // The writer writes part of the data and then reports failure.
    const bool ok = fileio::ReplaceFile(
        a, [](int fd, const std::string&) { return fileio::WriteAll(fd, "half of it", 10) && false; });
    EXPECT_FALSE(ok);
    EXPECT_EQ(Text(a), "old");
    EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{"a.bmp"});
}

TEST(ReplaceFile, ALinkStaysALinkAndItsFileIsReplaced)
{
    TempDir dir;
    fs::create_directory(dir.File("real"));
    WriteFileBytes(dir.File("real/pic.bmp"), {'o', 'l', 'd'});
    // The link target is relative, resolved from the link's own folder.
    fs::create_symlink("real/pic.bmp", dir.File("link.bmp"));
    fs::create_symlink("real/none.bmp", dir.File("dangling.bmp"));
    ASSERT_TRUE(fileio::ReplaceFile(dir.File("link.bmp"), Bytes("new")));
    // The link is kept and its target is replaced, rather than the link being swapped for a plain
    // file.
    EXPECT_TRUE(fs::is_symlink(dir.File("link.bmp")));
    EXPECT_EQ(Text(dir.File("real/pic.bmp")), "new");
    ASSERT_TRUE(fileio::ReplaceFile(dir.File("dangling.bmp"), Bytes("made")));
    EXPECT_TRUE(fs::is_symlink(dir.File("dangling.bmp")));
    // Saving through a dangling link creates the missing target.
    EXPECT_EQ(Text(dir.File("real/none.bmp")), "made");
}

TEST(ReplaceFile, DevicesAreWrittenInPlaceAndFoldersRefused)
{
    TempDir dir;
    ASSERT_TRUE(fileio::ReplaceFile("/dev/null", Bytes("into the void")));
    // /dev/null must still be a character device, written in place rather than replaced.
    EXPECT_TRUE(S_ISCHR(ModeOf("/dev/null")));
    EXPECT_FALSE(fileio::ReplaceFile(dir.Path(), Bytes("x")));
    EXPECT_FALSE(fileio::ReplaceFile(dir.File("no/such/folder/a.bmp"), Bytes("x")));
    // A FIFO nobody reads is refused at once, not waited on.
    ASSERT_EQ(::mkfifo(dir.File("fifo.bmp").c_str(), 0600), 0);
    ::alarm(20);
    // alarm's default action ends the test process, so a blocked open becomes a failure instead of
    // a hang; alarm(0) cancels it.
    EXPECT_FALSE(fileio::ReplaceFile(dir.File("fifo.bmp"), Bytes("x")));
    ::alarm(0);
}

TEST(ReplaceFile, AFullDiskLeavesTheOldFile)
{
    // The file size limit stands for a full disk: every write past it fails.
    TempDir dir;
    const std::string a = dir.File("a.bmp");
    WriteFileBytes(a, std::vector<std::uint8_t>(1000, 7));
    // The limit is set in a child so the test runner's own writes stay unlimited.
    const pid_t child = ::fork();
    if (child == 0) {
        // With SIGXFSZ ignored, a write past the limit fails with an error instead of killing the
        // process.
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit lim{4096, 4096};
        ::setrlimit(RLIMIT_FSIZE, &lim);
        // The exit status is inverted: 0 when ReplaceFile reports failure, 1 when it claims
        // success.
        const std::string big(100000, 'x');
        ::_exit(fileio::ReplaceFile(a, Bytes(big)) ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the save must report failure";
    // The old 1000 bytes survive and no leftover file remains.
    EXPECT_EQ(ReadFileBytes(a), std::vector<std::uint8_t>(1000, 7));
    EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{"a.bmp"});
}

TEST(ReplaceFile, AFolderWithoutWriteRightsRewritesAWritableFileInPlace)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to act as another user";
    TempDir dir;
    fs::create_directory(dir.File("ro"));
    const std::string a = dir.File("ro/a.ini");
    WriteFileBytes(a, {'o', 'l', 'd'});
    // The folder and file belong to uid 65534 and the folder is made 0555, so that user may write
    // the file but cannot add a name to the folder.
    ASSERT_EQ(::chown(dir.File("ro").c_str(), 65534, 65534), 0);
    ASSERT_EQ(::chown(a.c_str(), 65534, 65534), 0);
    ASSERT_EQ(::chmod(dir.File("ro").c_str(), 0555), 0);
    // The outer folder must stay traversable once the child has dropped root.
    ASSERT_EQ(::chmod(dir.Path().c_str(), 0755), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        // The gid is set first, since after setuid the process could no longer change it; exit 3
        // marks a failed drop.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(3);
        // The existing writable file must be rewritten in place, while a new name must fail
        // because the folder is not writable.
        const bool inPlace = fileio::ReplaceFile(a, Bytes("new text"));
        const bool newFile = fileio::ReplaceFile(dir.File("ro/b.ini"), Bytes("x"));
        ::_exit(inPlace && !newFile ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(Text(a), "new text");
    ::chmod(dir.File("ro").c_str(), 0755);
}

namespace {

// Makes the link at path to target as user uid (a child process that drops
// to that user), as another user of a shared folder would.
void PlantLinkAs(uid_t uid, const std::string& target, const std::string& path)
{
    // uid serves as the gid too.
    const pid_t child = ::fork();
    if (child == 0) {
        if (::setgid(uid) != 0 || ::setuid(uid) != 0)
            ::_exit(3);
        ::_exit(::symlink(target.c_str(), path.c_str()) == 0 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // Exit 3 (the drop failed) and exit 1 (symlink failed) both fail here.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "could not plant " << path;
}

} // namespace

TEST(ResolveLinks, LinksInStickyWorldWritableFoldersFollowTheKernelsRule)
{
    // lstat of the link, stat of its folder, the follower: followed or not.
    struct Case {
        mode_t folderMode;
        uid_t folderOwner, linkOwner, follower;
        bool followed;
    } cases[] = {
        {S_IFDIR | 01777, 0, 65534, 0, false},      // planted by another user in /tmp
        {S_IFDIR | 01777, 0, 1000, 1000, true},     // the follower's own link
        {S_IFDIR | 01777, 1000, 1000, 0, true},     // the folder owner's link
        {S_IFDIR | 01777, 1000, 65534, 0, false},   // neither's
        {S_IFDIR | 01770, 0, 65534, 0, true},       // sticky but not world-writable
        {S_IFDIR | 00777, 0, 65534, 0, true},       // world-writable but not sticky
        {S_IFDIR | 00755, 65534, 65534, 0, true},   // another user's own folder
        {S_IFDIR | 01777, 65534, 65534, 1000, true} // the folder owner's, followed by anyone
    };
    // The rule the cases check: in a folder both sticky and world-writable, a link is followed
    // only if the follower owns it or the folder's owner owns it; elsewhere any link is followed.
    // For example, uid 65534's link in root's 01777 folder is refused even for root.
    for (const Case& c : cases) {
        struct stat link {
        }, folder{};
        // The stat records are filled in by hand; no file is touched.
        link.st_mode = S_IFLNK | 0777;
        link.st_uid = c.linkOwner;
        folder.st_mode = c.folderMode;
        folder.st_uid = c.folderOwner;
        EXPECT_EQ(fileio::MayFollowLink(link, folder, c.follower), c.followed)
            << std::oct << c.folderMode << std::dec << " folder " << c.folderOwner << " link " << c.linkOwner
            << " follower " << c.follower;
    }
}

TEST(ReplaceFile, ALinkAnotherUserPlantedInASharedFolderIsRefused)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to act as another user";
    TempDir dir;
    // The outer folder must be reachable by uid 65534 so the links can be planted.
    ASSERT_EQ(::chmod(dir.Path().c_str(), 0755), 0);
    fs::create_directory(dir.File("shared"));
    fs::create_directory(dir.File("private"));
    // shared is sticky and world-writable; private is closed to other users.
    ASSERT_EQ(::chmod(dir.File("shared").c_str(), 01777), 0);
    ASSERT_EQ(::chmod(dir.File("private").c_str(), 0700), 0);
    const std::string victim = dir.File("private/victim.bmp");
    WriteFileBytes(victim, {'m', 'i', 'n', 'e'});

    // The last name, a dangling one, and a folder on the way: all refused,
    // the link and the victim untouched, no file left beside either.
    PlantLinkAs(65534, victim, dir.File("shared/drop.bmp"));
    PlantLinkAs(65534, dir.File("private/new.bmp"), dir.File("shared/dangling.bmp"));
    PlantLinkAs(65534, dir.File("private"), dir.File("shared/folder"));
    // drop.bmp points at the victim, dangling.bmp at a name not yet in private, and folder at
    // private itself, so the third path reaches the victim through a planted folder link.
    for (const char* name : {"shared/drop.bmp", "shared/dangling.bmp", "shared/folder/victim.bmp"}) {
        // ResolveLinks returns an empty string when a link on the path may not be followed.
        EXPECT_EQ(fileio::ResolveLinks(dir.File(name)), "") << name;
        EXPECT_FALSE(fileio::ReplaceFile(dir.File(name), Bytes("redirected"))) << name;
    }
    EXPECT_EQ(Text(victim), "mine");
    EXPECT_FALSE(fs::exists(dir.File("private/new.bmp")));
    EXPECT_EQ(Names(dir.File("private")), std::vector<std::string>{"victim.bmp"});
    EXPECT_EQ(Names(dir.File("shared")), (std::vector<std::string>{"dangling.bmp", "drop.bmp", "folder"}));
    // The planted link is left pointing where it did.
    EXPECT_EQ(fs::read_symlink(dir.File("shared/drop.bmp")), victim);

    // The saving user's own link there is followed, as the kernel would.
    fs::create_symlink(victim, dir.File("shared/mine.bmp"));
    // The test runs as root and created this link, so it is the follower's own.
    ASSERT_TRUE(fileio::ReplaceFile(dir.File("shared/mine.bmp"), Bytes("saved")));
    EXPECT_EQ(Text(victim), "saved");
    EXPECT_TRUE(fs::is_symlink(dir.File("shared/mine.bmp")));

    // A link of the folder's owner is followed too.
    fs::create_directory(dir.File("drop"));
    // drop belongs to uid 65534 and is sticky and world-writable, so that user's link there is the
    // folder owner's and root follows it.
    ASSERT_EQ(::chown(dir.File("drop").c_str(), 65534, 65534), 0);
    ASSERT_EQ(::chmod(dir.File("drop").c_str(), 01777), 0);
    const std::string outside = dir.File("outside.bmp");
    PlantLinkAs(65534, outside, dir.File("drop/owners.bmp"));
    ASSERT_TRUE(fileio::ReplaceFile(dir.File("drop/owners.bmp"), Bytes("owner's")));
    EXPECT_EQ(Text(outside), "owner's");
}

TEST(TempFiles, UniqueOwnedNamesThatNoLinkCanRedirect)
{
    TempDir dir;
    ::chmod(dir.Path().c_str(), 01777);
    ::setenv("TEMP", dir.Path().c_str(), 1);
    // TEMP points both files into the sticky folder and is unset right after, so other tests see
    // the default.
    const std::string a = fileio::NewTempFile(".bmp"), b = fileio::NewTempFile(".bmp");
    ::unsetenv("TEMP");
    ASSERT_FALSE(a.empty());
    EXPECT_NE(a, b);
    // Names start with kapsel-, the process id and a dash, and keep the given suffix.
    const std::string prefix = dir.Path() + "/kapsel-" + std::to_string(::getpid()) + "-";
    EXPECT_EQ(a.rfind(prefix, 0), 0u) << a;
    EXPECT_EQ(a.substr(a.size() - 4), ".bmp");
    // Created with mode 0600, open only to the owner.
    EXPECT_EQ(ModeOf(a) & 07777, 0600u);
    EXPECT_EQ(fileio::PidOfTempName(fs::path(a).filename().string()), ::getpid());

    // An existing name, link or not, is never opened.
    fs::create_symlink(dir.File("victim"), dir.File("kapsel-1-planted.bmp"));
    std::string path;
    // CreateUniqueFile may succeed under another name but must never return the planted one, and
    // the link's target must not be created.
    EXPECT_FALSE(fileio::CreateUniqueFile(dir.Path(), "kapsel-1-", "planted.bmp", &path) &&
                 path == dir.File("kapsel-1-planted.bmp"));
    EXPECT_FALSE(fs::exists(dir.File("victim")));
}

TEST(TempFiles, FolderOrder)
{
    for (const char* v : {"TEMP", "TMP", "TMPDIR"})
        ::unsetenv(v);
    // With none of the three set the folder is /tmp; each variable set afterwards takes
    // precedence, TEMP over TMP over TMPDIR.
    EXPECT_EQ(fileio::TempFolder(), "/tmp");
    ::setenv("TMPDIR", "/c", 1);
    EXPECT_EQ(fileio::TempFolder(), "/c");
    ::setenv("TMP", "/b", 1);
    EXPECT_EQ(fileio::TempFolder(), "/b");
    ::setenv("TEMP", "/a", 1);
    EXPECT_EQ(fileio::TempFolder(), "/a");
    // Cleared again so later tests see nothing left over.
    for (const char* v : {"TEMP", "TMP", "TMPDIR"})
        ::unsetenv(v);
}

TEST(TempFiles, NamesAndTheirProcess)
{
    const std::pair<const char*, pid_t> cases[] = {
        {"kapsel-123-abc.bmp", 123},
        {"kapsel-1-", 1},
        {"kapsel-0-x", 0},
        {"kapsel--x", 0},
        {"kapsel-12", 0},
        {"kapsel-1x-", 0},
        {"xkapsel-1-a", 0},
        {"photo.bmp", 0},
        {"kapsel-99999999999-a", 0},
    };
    // The cases require kapsel- at the very start, then a non-empty run of digits ending in a
    // dash, with a non-zero value in range. Anything else yields 0, and whatever follows the dash
    // is ignored.
    for (const auto& [name, pid] : cases)
        EXPECT_EQ(fileio::PidOfTempName(name), pid) << name;
}

TEST(TempFiles, FilesOfEndedProcessesAreRemovedOthersKept)
{
    TempDir dir;
    const pid_t ended = EndedPid();
    const std::string mine = "kapsel-" + std::to_string(::getpid()) + "-live.bmp";
    const std::string dead = "kapsel-" + std::to_string(ended) + "-dead.bmp";
    const std::string init = "kapsel-1-other.bmp"; // a running process of any user
    for (const std::string& n : {mine, dead, init, std::string("photo.bmp")})
        WriteFileBytes(dir.File(n), {1});
    // A folder carrying an ended process's name is not a file and stays.
    fs::create_directory(dir.File("kapsel-" + std::to_string(ended) + "-folder"));
    // PidOfTempName is passed in as the name parser; only the dead process's file is removed, so
    // the count is 1.
    EXPECT_EQ(fileio::RemoveFilesOfEndedProcesses(dir.Path(), fileio::PidOfTempName), 1);
    std::vector<std::string> want = {"kapsel-" + std::to_string(ended) + "-folder", init, mine, "photo.bmp"};
    std::sort(want.begin(), want.end());
    EXPECT_EQ(Names(dir.Path()), want);
}

TEST(ReplaceFile, RemovesWhatAKilledSaveLeftInThatFolder)
{
    TempDir dir;
    const pid_t ended = EndedPid();
    // Save temporaries have the form .<name>.kapsel-<pid>-<chars>.tmp beside the target.
    const std::string dead = ".a.bmp.kapsel-" + std::to_string(ended) + "-x1y2z3.tmp";
    const std::string deadOther = ".other.png.kapsel-" + std::to_string(ended) + "-abcdef.tmp";
    const std::string live = ".a.bmp.kapsel-1-abcdef.tmp"; // a running process (any user's)
    // users contains a kapsel part but not the save form, so it is kept even though its pid has
    // ended.
    const std::string users = ".notes.kapsel-" + std::to_string(ended) + ".txt";
    for (const std::string& n : {dead, deadOther, live, users})
        WriteFileBytes(dir.File(n), {1});
    // Saving a.bmp also removes the dead temporary of other.png, not only those for its own name.
    ASSERT_TRUE(fileio::ReplaceFile(dir.File("a.bmp"), Bytes("saved")));
    std::vector<std::string> want = {live, users, "a.bmp"};
    std::sort(want.begin(), want.end());
    EXPECT_EQ(Names(dir.Path()), want);

    const std::pair<std::string, pid_t> names[] = {
        {".a.bmp.kapsel-42-abc.tmp", 42}, {".a.kapsel-1.bmp.kapsel-42-abc.tmp", 42},
        {"a.bmp.kapsel-42-abc.tmp", 0},   {".a.bmp.kapsel-42-abc.bmp", 0},
        {".kapsel-42-abc.tmp", 0},        {".a.bmp.kapsel-x-abc.tmp", 0},
    };
    // The cases require the leading dot, a name before .kapsel-, digits for the pid and the .tmp
    // ending; a kapsel-1 earlier in the name does not count.
    for (const auto& [name, pid] : names)
        EXPECT_EQ(fileio::PidOfSaveName(name), pid) << name;
}

TEST(OpenRegularForRead, RefusesAnythingButARegularFile)
{
    TempDir dir;
    WriteFileBytes(dir.File("f"), {1, 2, 3});
    ASSERT_EQ(::mkfifo(dir.File("p").c_str(), 0600), 0);
    ::alarm(20);
    // The alarm guards the FIFO open, which would block with no writer.
    EXPECT_TRUE(fileio::OpenRegularForRead(dir.File("f")).Valid());
    EXPECT_FALSE(fileio::OpenRegularForRead(dir.File("p")).Valid());
    // A character device is refused even though it could be read.
    EXPECT_FALSE(fileio::OpenRegularForRead("/dev/zero").Valid());
    EXPECT_FALSE(fileio::OpenRegularForRead(dir.Path()).Valid());
    EXPECT_FALSE(fileio::OpenRegularForRead(dir.File("none")).Valid());
    std::vector<std::uint8_t> bytes;
    EXPECT_TRUE(fileio::ReadRegularFile(dir.File("f"), bytes, 3));
    EXPECT_EQ(bytes, (std::vector<std::uint8_t>{1, 2, 3}));
    // The limit is the largest size accepted: 3 bytes pass with a limit of 3 and fail with 2.
    EXPECT_FALSE(fileio::ReadRegularFile(dir.File("f"), bytes, 2)); // over the limit
    EXPECT_FALSE(fileio::ReadRegularFile(dir.File("p"), bytes, 100));
    ::alarm(0);
}
