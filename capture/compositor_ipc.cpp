#include "capture/compositor_ipc.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

constexpr int kTimeoutMs = 2000;
constexpr qsizetype kMaxReply = 64 << 20; // a tree of thousands of windows

// A connected Unix socket, closed when it goes.
class Socket {
public:
    explicit Socket(const QByteArray& path)
    {
        sockaddr_un addr{};
        if (path.isEmpty() || static_cast<std::size_t>(path.size()) >= sizeof addr.sun_path)
            return;
        m_fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (m_fd < 0)
            return;
        addr.sun_family = AF_UNIX;
        std::memcpy(addr.sun_path, path.constData(), static_cast<std::size_t>(path.size()));
        if (connect(m_fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
            close(m_fd);
            m_fd = -1;
        }
    }
    ~Socket()
    {
        if (m_fd >= 0)
            close(m_fd);
    }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    [[nodiscard]] bool Valid() const { return m_fd >= 0; }

    bool Write(const QByteArray& bytes)
    {
        qsizetype done = 0;
        while (done < bytes.size()) {
            const ssize_t n =
                send(m_fd, bytes.constData() + done, static_cast<std::size_t>(bytes.size() - done), MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            done += n;
        }
        return true;
    }
    // Reads exactly count bytes, or to the end of the stream when count < 0.
    bool Read(QByteArray& out, qsizetype count)
    {
        char buffer[65536];
        while (count < 0 || out.size() < count) {
            pollfd p{m_fd, POLLIN, 0};
            const int r = poll(&p, 1, kTimeoutMs);
            if (r < 0 && errno == EINTR)
                continue;
            if (r <= 0)
                return false;
            const std::size_t want =
                count < 0 ? sizeof buffer
                          : std::min<std::size_t>(sizeof buffer, static_cast<std::size_t>(count - out.size()));
            const ssize_t n = read(m_fd, buffer, want);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                return false;
            if (n == 0)
                return count < 0;
            out.append(buffer, n);
            if (out.size() > kMaxReply)
                return false;
        }
        return true;
    }

private:
    int m_fd = -1;
};

gdi::RECT RectOf(const QJsonObject& r)
{
    const int x = r.value(QLatin1String("x")).toInt(), y = r.value(QLatin1String("y")).toInt();
    return gdi::RECT{x, y, x + r.value(QLatin1String("width")).toInt(), y + r.value(QLatin1String("height")).toInt()};
}

std::optional<QJsonObject> FindFocused(const QJsonObject& node)
{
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
    Socket s(socketPath);
    if (!s.Valid())
        return std::nullopt;
    QByteArray message("i3-ipc");
    const std::uint32_t header[2] = {0, type};
    message.append(reinterpret_cast<const char*>(header), sizeof header);
    if (!s.Write(message))
        return std::nullopt;
    QByteArray head;
    if (!s.Read(head, 14) || !head.startsWith("i3-ipc"))
        return std::nullopt;
    std::uint32_t length = 0;
    std::memcpy(&length, head.constData() + 6, 4);
    if (length > static_cast<std::uint32_t>(kMaxReply))
        return std::nullopt;
    QByteArray payload;
    if (!s.Read(payload, static_cast<qsizetype>(length)))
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
    if (!signature.isEmpty() && !signature.contains('/')) {
        const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
        for (const QByteArray& path : {runtime + "/hypr/" + signature + "/.socket.sock",
                                       QByteArray("/tmp/hypr/") + signature + "/.socket.sock"}) {
            Socket s(path);
            if (!s.Valid() || !s.Write("j/activewindow"))
                continue;
            QByteArray reply;
            if (!s.Read(reply, -1))
                continue;
            answer.compositorKnown = true;
            answer.window = HyprlandActiveWindow(reply);
            return answer;
        }
    }
    return answer;
}
