// The single-instance lock and the request socket beside it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include "app/single_instance.h"
#include "tests/raster/test_helpers.h"

using testing_support::TempDir;

TEST(InstanceRequests, RequestsReachTheHolderWhateverTheDisplayName)
{
    TempDir dir;
    setenv("XDG_RUNTIME_DIR", dir.Path().c_str(), 1);
    // A Wayland display given as a long path still makes a socket path that fits.
    const std::string longDisplay = dir.Path() + "/" + std::string(120, 'w') + "/wayland-1";
    for (const std::string& display : {std::string(":0"), std::string("wayland-1"), longDisplay}) {
        const std::string path = InstanceLock::SocketPathFor("kapsel", display);
        EXPECT_LT(path.size(), sizeof(sockaddr_un::sun_path)) << display;
        EXPECT_EQ(path.rfind(dir.Path(), 0), 0u) << path;
        RequestSocket server;
        ASSERT_TRUE(server.Listen(path)) << path;
        ASSERT_TRUE(SendInstanceRequest(path, InstanceRequest{0x8001, 0x11, 501}));
        const std::optional<InstanceRequest> r = server.Accept();
        ASSERT_TRUE(r) << display;
        EXPECT_EQ(r->message, 0x8001u);
        EXPECT_EQ(r->wParam, 0x11u);
        EXPECT_EQ(r->lParam, 501u);
    }
    // Two displays, two sockets.
    EXPECT_NE(InstanceLock::SocketPathFor("kapsel", ":0"), InstanceLock::SocketPathFor("kapsel", ":1"));
}

TEST(InstanceRequests, NoHolderNoHandOffAndNoFileReplaced)
{
    TempDir dir;
    EXPECT_FALSE(SendInstanceRequest(dir.File("nobody.sock"), InstanceRequest{0x8001, 1, 0}));
    // A file that is not a socket is never removed to make room.
    const std::string file = dir.File("kapsel.sock");
    testing_support::WriteFileBytes(file, {'k', 'e', 'e', 'p'});
    RequestSocket server;
    EXPECT_FALSE(server.Listen(file));
    EXPECT_EQ(testing_support::ReadFileBytes(file), (std::vector<std::uint8_t>{'k', 'e', 'e', 'p'}));
}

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
    ASSERT_EQ(::write(fd, "\x01\x80\0\0", 4), 4);
    EXPECT_FALSE(server.Accept());
    ::close(fd);
    if (::getuid() == 0) {
        // Another user cannot even connect: the socket is the user's alone.
        const pid_t child = ::fork();
        if (child == 0) {
            if (::setgid(65534) != 0 || ::setuid(65534) != 0)
                ::_exit(3);
            ::_exit(SendInstanceRequest(path, InstanceRequest{0x8001, 1, 0}) ? 1 : 0);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "another user handed a request";
    }
}
