/*
 * Asks a tiling Wayland compositor for the focused window over its Unix socket: the sway/i3 IPC
 * tree through SWAYSOCK or I3SOCK, then the Hyprland socket named by its instance signature. Every
 * connection gets send and receive timeouts, and replies are capped at kMaxReply.
 * FocusedWindowInTree and HyprlandActiveWindow parse the JSON into the window's whole and client
 * rectangles in layout coordinates. QueryActiveWindow reports whether a compositor answered at
 * all, separately from whether it had a window.
 */
#include "capture/compositor_ipc.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <cerrno>
#include <cstring>
#include <unistd.h>

#include "platform/file_io.h"

namespace {

constexpr int kTimeoutMs = 2000;
// 64 MiB: the cap on any reply, both the declared i3 length and the bytes read from Hyprland.
constexpr qsizetype kMaxReply = 64 << 20; // a tree of thousands of windows

// The whole stream to its end (Hyprland answers once and closes), within
// the reply limit.
bool ReadToEnd(int fd, QByteArray& out)
{
    // Interrupted reads are retried; end of stream is success, and a read error or passing the cap
    // is failure.
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        out.append(buffer, n);
        if (out.size() > kMaxReply)
            return false;
    }
}

fileio::UniqueFd Connect(const QByteArray& path)
{
    fileio::UniqueFd fd = fileio::ConnectUnixSocket(path.toStdString());
    // Timeouts are set only on a connected socket; a failed connect is returned as is.
    if (fd)
        fileio::SetSocketTimeouts(fd.Get(), kTimeoutMs);
    return fd;
}

gdi::RECT RectOf(const QJsonObject& r)
{
    // Missing keys read as 0, so an absent rectangle comes out empty at the origin.
    const int x = r.value(QLatin1String("x")).toInt(), y = r.value(QLatin1String("y")).toInt();
    return gdi::RECT{x, y, x + r.value(QLatin1String("width")).toInt(), y + r.value(QLatin1String("height")).toInt()};
}

std::optional<QJsonObject> FindFocused(const QJsonObject& node)
{
    // Depth first, tiled children before floating ones; the first focused node found is returned.
    if (node.value(QLatin1String("focused")).toBool())
        return node;
    for (const char* list : {"nodes", "floating_nodes"})
        for (const QJsonValue& child : node.value(QLatin1String(list)).toArray())
            if (std::optional<QJsonObject> found = FindFocused(child.toObject()))
                return found;
    return std::nullopt;
}

// sway/i3 IPC: "i3-ipc", payload length and type in native order, payload.
std::optional<QByteArray> I3Request(const QByteArray& socketPath, std::uint32_t type)
{
    const fileio::UniqueFd s = Connect(socketPath);
    if (!s)
        return std::nullopt;
    QByteArray message("i3-ipc");
    // Header: the six magic bytes, then payload length 0 and the message type, both 32-bit in
    // native order, 14 bytes in all.
    const std::uint32_t header[2] = {0, type};
    message.append(reinterpret_cast<const char*>(header), sizeof header);
    if (!fileio::SendAll(s.Get(), message.constData(), static_cast<std::size_t>(message.size())))
        return std::nullopt;
    char head[14];
    if (!fileio::ReadAll(s.Get(), head, sizeof head) || std::memcmp(head, "i3-ipc", 6) != 0)
        return std::nullopt;
    std::uint32_t length = 0;
    std::memcpy(&length, head + 6, 4);
    // The declared length is checked before allocating, so a bad header cannot request a huge
    // buffer.
    if (length > static_cast<std::uint32_t>(kMaxReply))
        return std::nullopt;
    QByteArray payload(static_cast<qsizetype>(length), Qt::Uninitialized);
    if (!fileio::ReadAll(s.Get(), payload.data(), length))
        return std::nullopt;
    return payload;
}

} // namespace

std::optional<CompositorWindow> FocusedWindowInTree(const QByteArray& json)
{
    const QJsonDocument doc = QJsonDocument::fromJson(json);
    if (!doc.isObject())
        return std::nullopt;
    const std::optional<QJsonObject> node = FindFocused(doc.object());
    if (!node)
        return std::nullopt;
    const QString type = node->value(QLatin1String("type")).toString();
    // Only containers can be windows; a focused workspace or output yields no window.
    if (type != QLatin1String("con") && type != QLatin1String("floating_con"))
        return std::nullopt; // a workspace or output: no window
    // A container that holds a window has one of these; a split container
    // focused as a whole holds several windows and is not one.
    if (!node->contains(QLatin1String("pid")) && node->value(QLatin1String("window")).isNull() &&
        !node->contains(QLatin1String("app_id")))
        return std::nullopt;
    const gdi::RECT rect = RectOf(node->value(QLatin1String("rect")).toObject());
    const gdi::RECT inner = RectOf(node->value(QLatin1String("window_rect")).toObject());
    const gdi::RECT deco = RectOf(node->value(QLatin1String("deco_rect")).toObject());
    if (gdi::IsRectEmpty(rect))
        return std::nullopt;
    CompositorWindow w;
    // "rect" is the container with its border; the title bar lies above it.
    w.whole = rect;
    if (deco.Height() > 0)
        w.whole.top -= deco.Height();
    // window_rect is relative to rect, e.g. rect left 100, top 200 with window_rect x 2, y 20
    // gives a client corner at (102, 220).
    w.client = gdi::IsRectEmpty(inner) ? rect
                                       : gdi::RECT{rect.left + inner.left, rect.top + inner.top,
                                                   rect.left + inner.right, rect.top + inner.bottom};
    return w;
}

std::optional<CompositorWindow> HyprlandActiveWindow(const QByteArray& json)
{
    const QJsonDocument doc = QJsonDocument::fromJson(json);
    if (!doc.isObject())
        return std::nullopt;
    const QJsonArray at = doc.object().value(QLatin1String("at")).toArray();
    const QJsonArray size = doc.object().value(QLatin1String("size")).toArray();
    // Both arrays must hold exactly two numbers and the size must be positive, or there is no
    // window.
    if (at.size() != 2 || size.size() != 2 || size[0].toInt() <= 0 || size[1].toInt() <= 0)
        return std::nullopt;
    CompositorWindow w;
    w.client =
        gdi::RECT{at[0].toInt(), at[1].toInt(), at[0].toInt() + size[0].toInt(), at[1].toInt() + size[1].toInt()};
    // Hyprland draws its border outside this rectangle and does not say how
    // wide it is: the window as it reports it serves for both.
    w.whole = w.client;
    return w;
}

ActiveWindowAnswer QueryActiveWindow()
{
    ActiveWindowAnswer answer;
    // The sway socket is tried before the i3 one; a reply that is not a JSON object leaves
    // compositorKnown false and the next source is tried.
    for (const char* var : {"SWAYSOCK", "I3SOCK"}) {
        const QByteArray path = qgetenv(var);
        if (path.isEmpty())
            continue;
        if (const std::optional<QByteArray> tree = I3Request(path, 4 /* GET_TREE */)) {
            answer.compositorKnown = QJsonDocument::fromJson(*tree).isObject();
            answer.window = FocusedWindowInTree(*tree);
            if (answer.compositorKnown)
                return answer;
        }
    }
    const QByteArray signature = qgetenv("HYPRLAND_INSTANCE_SIGNATURE");
    // A signature containing a slash is refused, so it cannot lead the socket path into another
    // directory.
    if (!signature.isEmpty() && !signature.contains('/')) {
        const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
        for (const QByteArray& path : {runtime + "/hypr/" + signature + "/.socket.sock",
                                       QByteArray("/tmp/hypr/") + signature + "/.socket.sock"}) {
            const fileio::UniqueFd s = Connect(path);
            static const char kRequest[] = "j/activewindow";
            // The request goes without its terminating zero; a failed connect or send moves on to
            // the next path.
            if (!s || !fileio::SendAll(s.Get(), kRequest, sizeof kRequest - 1))
                continue;
            QByteArray reply;
            if (!ReadToEnd(s.Get(), reply))
                continue;
            // Any complete reply counts as an answer; one that does not parse leaves window empty,
            // which is read as no active window.
            answer.compositorKnown = true;
            answer.window = HyprlandActiveWindow(reply);
            return answer;
        }
    }
    return answer;
}
