// The single-instance lock and the request socket beside it.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "app/single_instance.h"
#include "tests/raster/test_helpers.h"

using testing_support::TempDir;

// Test: for a short X11 display name, a bare Wayland name and a long path, SocketPathFor must give
// a path that fits sun_path and lies under XDG_RUNTIME_DIR, and a request sent there must arrive
// with its three numbers intact.
TEST(InstanceRequests, RequestsReachTheHolderWhateverTheDisplayName)
{
    TempDir dir;
    // Pointing XDG_RUNTIME_DIR at the temporary folder is what lets the prefix check below compare
    // against dir.Path(); the third argument 1 replaces any value already set.
    setenv("XDG_RUNTIME_DIR", dir.Path().c_str(), 1);
    // A Wayland display given as a long path still makes a socket path that fits.
    const std::string longDisplay = dir.Path() + "/" + std::string(120, 'w') + "/wayland-1";
    // longDisplay is over 120 characters, well beyond Linux's 108-byte sun_path, so copying the
    // display name into the path as it stands could not pass the size check.
    for (const std::string& display : {std::string(":0"), std::string("wayland-1"), longDisplay}) {
        const std::string path = InstanceLock::SocketPathFor("kapsel", display);
        // Strictly less because sun_path also needs room for the terminating NUL.
        EXPECT_LT(path.size(), sizeof(sockaddr_un::sun_path)) << display;
        // rfind(prefix, 0) only looks for a match starting at position 0, so it returns 0 when the
        // path begins with the folder and npos otherwise.
        EXPECT_EQ(path.rfind(dir.Path(), 0), 0u) << path;
        RequestSocket server;
        ASSERT_TRUE(server.Listen(path)) << path;
        // The request is sent before Accept runs: the connection waits in the listen queue, so one
        // thread can play both sides.
        ASSERT_TRUE(SendInstanceRequest(path, InstanceRequest{0x8001, 0x11, 501, {}}));
        const std::optional<InstanceRequest> r = server.Accept();
        ASSERT_TRUE(r) << display;
        EXPECT_EQ(r->message, 0x8001u);
        EXPECT_EQ(r->wParam, 0x11u);
        EXPECT_EQ(r->lParam, 501u);
    }
    // Two displays, two sockets.
    EXPECT_NE(InstanceLock::SocketPathFor("kapsel", ":0"), InstanceLock::SocketPathFor("kapsel", ":1"));
}

// Test: with no listener SendInstanceRequest fails, and Listen refuses a path already taken by a
// regular file instead of deleting it.
TEST(InstanceRequests, NoHolderNoHandOffAndNoFileReplaced)
{
    TempDir dir;
    EXPECT_FALSE(SendInstanceRequest(dir.File("nobody.sock"), InstanceRequest{0x8001, 1, 0, {}}));
    // A file that is not a socket is never removed to make room.
    const std::string file = dir.File("kapsel.sock");
    testing_support::WriteFileBytes(file, {'k', 'e', 'e', 'p'});
    RequestSocket server;
    EXPECT_FALSE(server.Listen(file));
    // Comparing the bytes proves the file was neither truncated nor replaced by a socket.
    EXPECT_EQ(testing_support::ReadFileBytes(file), (std::vector<std::uint8_t>{'k', 'e', 'e', 'p'}));
}

// Test: a client that sends a partial request and then stays silent yields no request; when run as
// root, a process switched to uid 65534 must fail to hand a request to this socket.
TEST(InstanceRequests, ShortOrForeignConnectionsGiveNoRequest)
{
    TempDir dir;
    const std::string path = dir.File("kapsel.sock");
    RequestSocket server;
    ASSERT_TRUE(server.Listen(path));
    // Four bytes and silence: given up after a second, nothing taken.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    // Four bytes, fewer than the three 32-bit words the oversized-payload test below writes as a
    // header.
    ASSERT_EQ(::write(fd, "\x01\x80\0\0", 4), 4);
    // The descriptor stays open until after Accept returns, so Accept must stop on its own time
    // limit rather than on end-of-file.
    EXPECT_FALSE(server.Accept());
    ::close(fd);
    // Switching identity needs root; other users skip the cross-user part without failing.
    if (::getuid() == 0) {
        // Another user cannot even connect: the socket is the user's alone.
        const pid_t child = ::fork();
        if (child == 0) {
            // The group is set first because after setuid a non-root process can no longer change
            // its group; exit code 3 counts as a failure in the parent's check.
            if (::setgid(65534) != 0 || ::setuid(65534) != 0)
                ::_exit(3);
            ::_exit(SendInstanceRequest(path, InstanceRequest{0x8001, 1, 0, {}}) ? 1 : 0);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        // Passes only when the child ran to its end and returned 0, meaning the identity switch
        // worked and the request was refused.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "another user handed a request";
    }
}

// Test: AskInstance sends a request and waits for the holder's reply; the NUL-separated file list
// travels with 0x8002, and the reply's status and reason text come back unchanged.
TEST(InstanceRequests, FilesGoWithTheRequestAndTheOutcomeComesBack)
{
    TempDir dir;
    const std::string path = dir.File("kapsel.sock");
    RequestSocket server;
    ASSERT_TRUE(server.Listen(path));
    // Every name, the last included, ends in a NUL, so names holding a space or multibyte UTF-8
    // travel whole.
    const std::string files = std::string("/tmp/a b.png") + '\0' + "/tmp/\xe7\x94\xbb.bmp" + '\0';
    struct Case {
        InstanceRequest request;
        InstanceReply answer;
    } cases[] = {
        {{0x8002, 0, 0, files}, {0, ""}},
        {{0x8002, 0, 0, ""}, {0, ""}}, // none: to the front
        {{0x8001, 0x11, 501, {}}, {1, "実行中のカプセルは別のハードコピーの最中です。"}},
    };
    for (const Case& c : cases) {
        std::optional<InstanceReply> reply;
        // AskInstance blocks until a reply or its 5000 time limit, so it runs on its own thread
        // while this one acts as the holder.
        std::thread asker([&] { reply = AskInstance(path, c.request, 5000); });
        fileio::UniqueFd connection;
        std::optional<InstanceRequest> r;
        // Accept may run before the asker has connected; up to 500 tries 10 ms apart allow about
        // five seconds.
        for (int i = 0; i < 500 && !r; ++i) { // until the asker has connected
            // Passing &connection keeps the accepted socket open so ReplyToRequest can answer on
            // it afterwards.
            r = server.Accept(&connection);
            if (!r)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ASSERT_TRUE(r);
        EXPECT_EQ(r->message, c.request.message);
        // For any message but 0x8002 the payload received is expected to be empty.
        EXPECT_EQ(r->payload, c.request.message == 0x8002 ? c.request.payload : std::string());
        if (c.request.message != 0x8002) {
            EXPECT_EQ(r->wParam, c.request.wParam);
        }
        // The reply has to be written before join, otherwise the asker would wait out its full
        // time limit.
        EXPECT_TRUE(ReplyToRequest(connection.Get(), c.answer));
        asker.join();
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->status, c.answer.status);
        EXPECT_EQ(reply->reason, c.answer.reason);
    }
}

// Test: a holder that takes a request but never answers makes AskInstance return status 1 with a
// reason; no listener gives nullopt; a header announcing too large a payload is rejected.
TEST(InstanceRequests, NoAnswerIsAFailureAndAnOversizedPayloadIsRefused)
{
    TempDir dir;
    const std::string path = dir.File("kapsel.sock");
    RequestSocket server;
    ASSERT_TRUE(server.Listen(path));
    // The instance takes the request and closes without an answer.
    std::optional<InstanceReply> reply;
    std::thread asker([&] { reply = AskInstance(path, InstanceRequest{0x8001, 1, 0, {}}, 5000); });
    std::optional<InstanceRequest> r;
    for (int i = 0; i < 500 && !r; ++i) {
        // connection is declared inside the loop, so it ends with each pass and no reply is ever
        // written on it.
        fileio::UniqueFd connection;
        r = server.Accept(&connection);
        if (!r)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Joined before reply is checked, so the asker thread has finished writing it.
    asker.join();
    ASSERT_TRUE(r);
    ASSERT_TRUE(reply);
    // A missing answer is reported as a reply with status 1, unlike the nullopt given when nobody
    // listens.
    EXPECT_EQ(reply->status, 1u);
    EXPECT_FALSE(reply->reason.empty());
    // Nobody listening: nothing at all.
    EXPECT_FALSE(AskInstance(dir.File("nobody.sock"), InstanceRequest{0x8002, 0, 0, {}}, 1000));
    // A payload over the limit is not read.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    // The second word announces a payload one byte over kMaxRequestPayload; no payload bytes
    // follow.
    const std::uint32_t words[3] = {0x8002, kMaxRequestPayload + 1, 0};
    ASSERT_EQ(::write(fd, words, sizeof words), static_cast<ssize_t>(sizeof words));
    // Accept must refuse from the header alone instead of waiting for that many bytes.
    EXPECT_FALSE(server.Accept());
    ::close(fd);
}
