// Kapsel - captures from the command line.
#include "app/scripted_capture.h"

#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImageWriter>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <unistd.h>

#include "app/settings.h"
#include "app/single_instance.h"
#include "capture/capture_backend.h"
#include "capture/capture_wnd.h"
#include "capture/countdown_dlg.h"
#include "capture/range_select_dlg.h"
#include "capture/scroll_capture.h"
#include "document/image_file.h"
#include "document/png_file.h"
#include "platform/file_io.h"
#include "platform/paint_image.h"
#include "platform/sleep.h"
#include "platform/window_message_protocol.h"
#include "platform/x11/screen.h"
#include "platform/x11/window_message.h"

namespace {

// Writes to standard error with the program prefix and returns 1, so callers can return its result
// as the exit status.
int Fail(const QString& message)
{
    std::fprintf(stderr, "kapsel: %s\n", message.toLocal8Bit().constData());
    return 1;
}

// The types the program writes itself, before the toolkit's.
bool OwnType(const QString& ext)
{
    // Compared in lower case; WritableTypes lowers each name before asking.
    static const QStringList own{"bmp", "dib", "jpg", "jpeg", "jpe", "jfif", "png"};
    return own.contains(ext);
}

// Writes the bitmap through the toolkit's plugin for format, replacing path
// only once the new file is complete.
bool SaveWithToolkit(const gdi::Bitmap& bitmap, const std::string& path, const QByteArray& format)
{
    // The whole bitmap is converted to an opaque image, so the toolkit's writer receives no
    // transparency.
    const QImage image = platform::OpaqueImage(bitmap, gdi::RECT{0, 0, bitmap.Width(), bitmap.Height()});
    return fileio::ReplaceFile(path, [&](int fd, const std::string&) {
        QFile file;
        // The QFile borrows the descriptor that ReplaceFile supplies and leaves closing it to
        // ReplaceFile.
        if (!file.open(fd, QIODevice::WriteOnly, QFileDevice::DontCloseHandle))
            return false;
        QImageWriter writer(&file, format);
        const bool written = writer.write(image) && file.flush();
        // A toolkit writer can fail without setting errno; EIO is supplied so that the caller's
        // message carries a reason. The caller zeroes errno before saving.
        if (!written && errno == 0)
            errno = EIO;
        return written;
    });
}

} // namespace

OutputType OutputTypeFor(const QString& path, const QList<QByteArray>& toolkitFormats)
{
    OutputType type;
    const QString name = QFileInfo(path).fileName();
    const qsizetype dot = name.lastIndexOf('.');
    if (dot <= 0) // none, or a hidden file's leading dot only
        return type;
    // The extension keeps its original case for messages, while matching uses lower case:
    // "shot.PNG" gives extension "PNG" and kind Png.
    type.extension = name.mid(dot + 1);
    const QString ext = type.extension.toLower();
    if (ext == QLatin1String("bmp") || ext == QLatin1String("dib"))
        type.kind = OutputType::Bmp;
    else if (ext == QLatin1String("jpg") || ext == QLatin1String("jpeg") || ext == QLatin1String("jpe") ||
             ext == QLatin1String("jfif"))
        type.kind = OutputType::Jpeg;
    else if (ext == QLatin1String("png"))
        type.kind = OutputType::Png;
    else if (!ext.isEmpty() && toolkitFormats.contains(ext.toLatin1())) {
        type.kind = OutputType::Toolkit;
        type.format = ext.toLatin1();
    } else
        type.kind = OutputType::Unknown;
    return type;
}

QString ExpandOutputName(const QString& pattern, const QDateTime& when,
                         const std::function<bool(const QString&)>& taken)
{
    // Expands one candidate name for a given number. A trailing lone '%' is copied as it is, and
    // an unknown directive keeps both of its characters, so "%x" stays "%x".
    auto fill = [&](int number) {
        QString out;
        for (qsizetype i = 0; i < pattern.size(); ++i) {
            const QChar c = pattern[i];
            if (c != QLatin1Char('%') || i + 1 == pattern.size()) {
                out += c;
                continue;
            }
            const QChar f = pattern[++i];
            switch (f.unicode()) {
            case 'Y':
                out += when.toString(QStringLiteral("yyyy"));
                break;
            case 'm':
                out += when.toString(QStringLiteral("MM"));
                break;
            case 'd':
                out += when.toString(QStringLiteral("dd"));
                break;
            case 'H':
                out += when.toString(QStringLiteral("HH"));
                break;
            case 'M':
                out += when.toString(QStringLiteral("mm"));
                break;
            case 'S':
                out += when.toString(QStringLiteral("ss"));
                break;
            case '%':
                out += QLatin1Char('%');
                break;
            case 'n':
                out += QString::number(number);
                break;
            default:
                out += c;
                out += f;
                break;
            }
        }
        return out;
    };
    bool numbered = false;
    // Looks for a %n directive, skipping the character after each '%' so that "%%n" does not
    // count.
    for (qsizetype i = 0; i + 1 < pattern.size(); ++i)
        if (pattern[i] == QLatin1Char('%')) {
            if (pattern[i + 1] == QLatin1Char('n'))
                numbered = true;
            ++i; // "%%n" is a percent sign and an n
        }
    // Without %n the pattern is expanded once and taken is never asked.
    if (!numbered)
        return fill(0);
    // Example: "shot%n.png" with shot1.png and shot2.png taken gives shot3.png. Once 999999
    // numbers are all taken, the name for 1000000 is returned without asking.
    for (int n = 1; n < 1000000; ++n) {
        const QString name = fill(n);
        if (!taken(name))
            return name;
    }
    return fill(1000000);
}

QString WritableTypes(const QList<QByteArray>& toolkitFormats)
{
    // Our three types lead, followed by each toolkit format that is neither ours nor already
    // listed; formats png, webp, webp give "bmp, jpg, png, webp".
    QStringList types{"bmp", "jpg", "png"};
    for (const QByteArray& f : toolkitFormats) {
        const QString t = QString::fromLatin1(f).toLower();
        if (!OwnType(t) && !types.contains(t))
            types << t;
    }
    return types.join(QLatin1String(", "));
}

void ReadSettingsQuietly()
{
    std::vector<std::uint8_t> bytes;
    // Reads the file only as a regular file of at most 1 MiB. On failure the in-memory settings
    // stay as they are, and nothing is reported.
    if (fileio::ReadRegularFile(SettingsFilePath(), bytes, 1 << 20))
        Settings() = ParseSettings(std::string(bytes.begin(), bytes.end()));
}

int RunScriptedCapture(const CaptureRequest& request)
{
    OutputType outputType;
    // "-" means standard output, which is always PNG, so only a named output has its type checked,
    // and before any countdown or grab.
    if (!request.output.isEmpty() && request.output != QLatin1String("-")) {
        // Qt's image plugins are asked (each one loaded) only for a type
        // that is not one of ours.
        outputType = OutputTypeFor(request.output, {});
        QList<QByteArray> formats;
        if (outputType.kind == OutputType::Unknown) {
            formats = QImageWriter::supportedImageFormats();
            outputType = OutputTypeFor(request.output, formats);
        }
        if (outputType.kind == OutputType::Unknown) {
            // The 1 from Fail is discarded: an unwritable type exits with 2. Here formats has been
            // filled by the second lookup.
            Fail(QStringLiteral("この種類の画像は書き出せません: .%1 (書き出せる種類: %2)")
                     .arg(outputType.extension, WritableTypes(formats)));
            return 2;
        }
    }
    // A Wayland compositor hands the clipboard only to a program the user
    // has just used: one without a window would report a copy that never
    // happened.
    if (request.clipboard && QGuiApplication::platformName() == QLatin1String("wayland"))
        return Fail(QStringLiteral("Waylandの画面では、ウィンドウを開かないハードコピーをクリップボードに置けません。"
                                   "--output を使ってください。"));
    const CaptureBackend backend = ActiveCaptureBackend();
    if (backend == CaptureBackend::None)
        return Fail(NoCaptureMessage());
    if (request.mode == CaptureRequest::kScroll) {
        const QString why = ScrollCaptureUnavailable();
        if (!why.isEmpty())
            return Fail(why); // before any countdown
    }
    // Only the X11 backend has a screen; with null, grabs go through the desktop shot instead.
    platform::x11::Screen* screen = backend == CaptureBackend::X11 ? DesktopScreen() : nullptr;
    if (screen && !screen->CanGrab())
        return Fail(QStringLiteral("この画面の色の形式ではハードコピーできません。"));
    // Status text from the capture code goes to standard error, just like failures.
    SetCaptureStatusSink([](const QString& text) { Fail(text); });
    // A negative delay means none was given, so the setting decides; 0 means no countdown.
    const int delay = request.delay >= 0 ? request.delay : Settings().DelayTime;
    if (delay > 0) {
        Settings().DelayTime = delay; // in memory only: the file stays as it is
        CCountdownDlg countdown;
        countdown.exec();
        if (!countdown.Completed())
            return Fail(QStringLiteral("中止しました。"));
        platform::SettleScreen(500); // the countdown off the screen before the grab
    }
    // A negative frame falls back to the setting, where only IncludeFrame 1 means the whole
    // window.
    const int frame = request.frame >= 0 ? request.frame : (Settings().IncludeFrame == 1 ? 1 : 0);
    gdi::BitmapPtr image;
    // Where a picture spans the gaps between outputs: the parts they show
    // (a PNG keeps the rest transparent).
    std::vector<gdi::RECT> shown;
    QString why;
    switch (request.mode) {
    case 0: {
        if (!screen) {
            image = GrabActiveWindowOnWayland(frame != 0, &why);
            if (!image)
                return Fail(why.isEmpty() ? QStringLiteral("アクティブウィンドウがありません。") : why);
            ReportCaptureStatus(why); // how it was taken, where the portal chose
            break;
        }
        // Without a target the rectangle is empty, and the empty check below reports that there is
        // no active window.
        const std::uint32_t target = CCaptureWnd::ActiveTarget(0);
        const gdi::RECT r =
            target ? CCaptureWnd::TargetRect(frame ? CCaptureWnd::WholeWindow : CCaptureWnd::ClientArea, target)
                   : gdi::RECT{};
        if (gdi::IsRectEmpty(r))
            return Fail(QStringLiteral("アクティブウィンドウがありません。"));
        image = screen->Grab(r);
        break;
    }
    case 2: {
        const DesktopShot shot = GrabDesktopShot(&why);
        if (!shot.picture)
            return Fail(why);
        const RangeChoice choice = ChooseRange(shot, screen != nullptr);
        // A choice not ended by a drag counts as abandoned, as does an empty rectangle.
        if (!choice.endedByDrag || gdi::IsRectEmpty(choice.rect))
            return Fail(QStringLiteral("範囲が指定されませんでした。"));
        image = CropShot(shot, ShotArea{choice.output, choice.rect});
        // A negative output means the range crosses outputs; only then are the shown parts kept,
        // so the gaps can stay transparent.
        if (choice.output < 0)
            shown = ShownParts(shot, choice.rect);
        break;
    }
    case CaptureRequest::kScroll: {
        // Right and bottom are origin plus size: x 10 with width 100 gives left 10 and right 110.
        const gdi::RECT preset{request.regionX, request.regionY, request.regionX + request.regionWidth,
                               request.regionY + request.regionHeight};
        // The preset is passed only when the request carries a region.
        ScrollOutcome outcome = CaptureScrollingArea(request.scrollByHand, request.hasRegion ? &preset : nullptr);
        if (outcome.cancelled)
            return Fail(QStringLiteral("中止しました。"));
        if (!outcome.image)
            return Fail(outcome.message.isEmpty() ? QStringLiteral("画面を読めませんでした。") : outcome.message);
        if (!outcome.message.isEmpty())
            ReportCaptureStatus(outcome.message); // why it ended early
        image = outcome.image;
        break;
    }
    case CaptureRequest::kRegion: {
        const gdi::RECT want{request.regionX, request.regionY, request.regionX + request.regionWidth,
                             request.regionY + request.regionHeight};
        DesktopShot shot;
        // Without an X11 screen the whole desktop is captured first and then cropped; on X11 only
        // the clipped rectangle is grabbed.
        if (!screen && !(shot = GrabDesktopShot(&why)).picture)
            return Fail(why.isEmpty() ? QStringLiteral("画面を読めませんでした。") : why);
        const gdi::BitmapPtr& picture = shot.picture;
        const gdi::RECT desktop = screen ? screen->RootRect() : gdi::RECT{0, 0, picture->Width(), picture->Height()};
        gdi::RECT r{};
        // The wanted rectangle is clipped to the desktop: 1800..2200 across a 1920-wide desktop
        // becomes 1800..1920, and one wholly outside fails with the desktop's size.
        if (!gdi::IntersectRect(&r, want, desktop))
            return Fail(QStringLiteral("指定の範囲はデスクトップ (%1x%2) の外です。")
                            .arg(desktop.Width())
                            .arg(desktop.Height()));
        image = screen ? screen->Grab(r) : CropPicture(picture, r);
        if (!screen)
            shown = ShownParts(shot, r);
        break;
    }
    case CaptureRequest::kWindow: {
        if (!screen)
            return Fail(QStringLiteral("--window は X11 の画面でのみ使えます。"));
        const auto id = static_cast<std::uint32_t>(request.window);
        const gdi::RECT r = CCaptureWnd::TargetRect(frame ? CCaptureWnd::WholeWindow : CCaptureWnd::ClientArea, id);
        if (gdi::IsRectEmpty(r))
            return Fail(
                QStringLiteral("ウィンドウ 0x%1 はありません（表示されていないか、画面の外です）。").arg(id, 0, 16));
        image = screen->Grab(r);
        break;
    }
    case CaptureRequest::kScreen: {
        std::vector<std::pair<QString, gdi::RECT>> monitors;
        DesktopShot shot;
        if (screen) {
            for (const auto& m : screen->Monitors())
                monitors.emplace_back(QString::fromStdString(m.name), m.rect);
        } else {
            if (!(shot = GrabDesktopShot(&why)).picture)
                return Fail(why.isEmpty() ? QStringLiteral("画面を読めませんでした。") : why);
            for (const auto& o : shot.outputs)
                monitors.emplace_back(QString::fromStdString(o.name), o.device);
        }
        bool isNumber = false;
        // A numeric argument selects by index, and anything else by exact output name: "1" picks
        // the second monitor.
        const int index = request.screen.toInt(&isNumber);
        int chosen = -1;
        // The first match wins.
        for (int i = 0; i < static_cast<int>(monitors.size()) && chosen < 0; ++i)
            if (isNumber ? i == index : monitors[static_cast<std::size_t>(i)].first == request.screen)
                chosen = i;
        // The error lists each monitor as its index followed by its name.
        if (chosen < 0) {
            QStringList there;
            for (std::size_t i = 0; i < monitors.size(); ++i)
                there << QStringLiteral("%1 %2").arg(i).arg(monitors[i].first);
            return Fail(QStringLiteral("モニター %1 はありません（あるのは: %2）。")
                            .arg(request.screen, there.join(QStringLiteral(", "))));
        }
        const gdi::RECT desktop =
            screen ? screen->RootRect() : gdi::RECT{0, 0, shot.picture->Width(), shot.picture->Height()};
        gdi::RECT r{};
        if (!gdi::IntersectRect(&r, monitors[static_cast<std::size_t>(chosen)].second, desktop))
            return Fail(QStringLiteral("モニター %1 はデスクトップの外です。").arg(request.screen));
        // An output in its own pixels, whatever the others' scale.
        image = screen ? screen->Grab(r) : CropShot(shot, AreaOfOutput(shot, static_cast<std::size_t>(chosen)));
        break;
    }
    default: {
        const DesktopShot shot = GrabDesktopShot(&why);
        // A missing picture with no reason falls through to the generic failure below.
        if (!shot.picture && !why.isEmpty())
            return Fail(why);
        image = shot.picture;
        if (image)
            shown = ShownParts(shot, gdi::RECT{0, 0, image->Width(), image->Height()});
        break;
    }
    }
    if (!image)
        return Fail(QStringLiteral("画面を読めませんでした。"));
    const gdi::RECT size{0, 0, image->Width(), image->Height()};
    if (request.output == QLatin1String("-")) {
        // A reader that has gone (`| head -c 100`) is a failed write like
        // any other, not the end of the process by SIGPIPE. This process
        // starts no other program, which would inherit the setting.
        std::signal(SIGPIPE, SIG_IGN);
        // Cleared so that a failure which sets no errno reports no stale reason.
        errno = 0;
        if (!WritePngFd(STDOUT_FILENO, *image, size.Width(), size.Height(), kPngDefaultLevel, shown)) {
            const int error = errno;
            return Fail(
                QStringLiteral("標準出力に書けませんでした。") +
                (error ? QStringLiteral(" (%1)").arg(QString::fromLocal8Bit(std::strerror(error))) : QString()));
        }
    } else if (!request.output.isEmpty()) {
        // The bitmap is selected into a memory DC because the BMP and JPEG writers take a DC and a
        // rectangle.
        auto dc = gdi::Dc::CreateCompatible(nullptr);
        dc->SelectObject(image);
        // Expanded at save time; for %n, each candidate is tested against the file system.
        const QString name = ExpandOutputName(request.output, QDateTime::currentDateTime(),
                                              [](const QString& n) { return QFileInfo::exists(n); });
        errno = 0;
        const std::string path = name.toStdString();
        bool saved = false;
        switch (outputType.kind) {
        case OutputType::Toolkit:
            saved = SaveWithToolkit(*image, path, outputType.format);
            break;
        case OutputType::Bmp:
            saved = SaveImageFileAs(*dc, size, path, ImageFileClass::Bmp, 95);
            break;
        case OutputType::Jpeg:
            saved = SaveImageFileAs(*dc, size, path, ImageFileClass::Jpeg, 95);
            break;
        // Only PNG reaches here, since Unknown was rejected earlier and Toolkit is handled above;
        // the shown parts are passed on.
        default:
            saved = SavePngFile(*image, size, path, shown);
            break;
        }
        if (!saved) {
            const int error = errno;
            return Fail(
                QStringLiteral("ファイルを保存できませんでした。 ") + name +
                (error ? QStringLiteral(" (%1)").arg(QString::fromLocal8Bit(std::strerror(error))) : QString()));
        }
        // The name written, for the script that asked (its fields filled).
        std::printf("%s\n", name.toLocal8Bit().constData());
        std::fflush(stdout);
    }
    // The clipboard comes after any output, so both can be requested together.
    if (request.clipboard)
        PutBitmapOnClipboard(*image);
    return 0;
}

int HandToRunningInstance(const CaptureRequest& request, const std::string& lockName, const std::string& display)
{
    // Packs the request into wParam: mode in the low bits, 0x10 for frame, 0x20 for no frame,
    // neither when the setting decides, and 0x40 for scrolling by hand. Mode 2 with no frame and
    // hand scrolling gives 0x62.
    const std::uint32_t wParam = static_cast<std::uint32_t>(request.mode) |
                                 (request.frame < 0 ? 0u
                                  : request.frame   ? 0x10u
                                                    : 0x20u) |
                                 (request.scrollByHand ? 0x40u : 0u);
    // 0 means no delay was given; any other delay is sent plus one, so a delay of 0 arrives as 1
    // and stays distinct. A delay of 3 is sent as 4.
    const std::uint32_t lParam = request.delay < 0 ? 0u : static_cast<std::uint32_t>(request.delay) + 1u;
    // The socket beside the lock answers with the outcome (as long as the
    // countdown and a range's drag take).
    if (const std::optional<InstanceReply> reply =
            AskInstance(InstanceLock::SocketPathFor(lockName, display),
                        InstanceRequest{platform::WM_KAPSEL_CAPTURE, wParam, lParam, {}}, 0))
        return reply->status == 0 ? 0 : Fail(QString::fromStdString(reply->reason));
    // An instance without its socket: the window message, without an outcome.
    if (QGuiApplication::platformName() == QLatin1String("xcb"))
        if (const std::optional<std::uint32_t> window = InstanceLock::ReadPublished(lockName, display))
            if (platform::x11::PostWindowMessage(*window, platform::WM_KAPSEL_CAPTURE, wParam, lParam))
                return 0;
    // Reached when neither the socket nor the window message delivered the request.
    return Fail(QStringLiteral("実行中のカプセルに渡せませんでした。"));
}

int HandFilesToRunningInstance(const QStringList& files, const std::string& lockName, const std::string& display)
{
    // Each path is made absolute and ends with a NUL, so two files give "/a/x.png\0/b/y.png\0".
    std::string paths;
    for (const QString& f : files) {
        paths += QFileInfo(f).absoluteFilePath().toStdString(); // the instance's folder is not ours
        paths += '\0';
    }
    // The limit covers the whole payload, separators included, and is checked before connecting.
    if (paths.size() > kMaxRequestPayload)
        return Fail(QStringLiteral("ファイル名が長すぎます。"));
    const std::optional<InstanceReply> reply = AskInstance(
        InstanceLock::SocketPathFor(lockName, display), InstanceRequest{platform::WM_KAPSEL_OPEN, 0, 0, paths}, 60000);
    if (!reply)
        return Fail(QStringLiteral("実行中のカプセルに渡せませんでした。"));
    return reply->status == 0 ? 0 : Fail(QString::fromStdString(reply->reason));
}

bool ClipboardManagerRuns()
{
    platform::x11::Screen* screen = DesktopScreen();
    // Without an X11 screen the answer is false; otherwise a manager runs exactly when the
    // CLIPBOARD_MANAGER selection has an owner.
    return screen && screen->SelectionOwner("CLIPBOARD_MANAGER") != 0;
}
