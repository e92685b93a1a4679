// Kapsel - the command line.
#include "app/command_line.h"

#include <QCommandLineParser>
#include <QRegularExpression>

namespace {

// "X,Y,WxH", "X,Y WxH" or "WxH+X+Y"; false for anything else or an empty
// size.
bool ParseGeometry(const QString& text, CaptureRequest& c)
{
    // The X and Y values may be negative. Either a comma or a space may separate Y from WxH. For
    // example, "100,100,800x600" gives X=100, Y=100, W=800, H=600. At most six digits per field
    // keeps toInt within int range.
    static const QRegularExpression comma(QStringLiteral(R"(^\s*(-?\d{1,6}),(-?\d{1,6})[, ](\d{1,6})x(\d{1,6})\s*$)"));
    // In the X11 form the size comes first. For example, "800x600+100+100" gives W=800, H=600,
    // X=100, Y=100, and "800x600+-10+0" puts X at -10.
    static const QRegularExpression x11(QStringLiteral(R"(^\s*(\d{1,6})x(\d{1,6})\+(-?\d{1,6})\+(-?\d{1,6})\s*$)"));
    if (const QRegularExpressionMatch m = comma.match(text); m.hasMatch()) {
        c.regionX = m.captured(1).toInt();
        c.regionY = m.captured(2).toInt();
        c.regionWidth = m.captured(3).toInt();
        c.regionHeight = m.captured(4).toInt();
    } else if (const QRegularExpressionMatch m = x11.match(text); m.hasMatch()) {
        c.regionWidth = m.captured(1).toInt();
        c.regionHeight = m.captured(2).toInt();
        c.regionX = m.captured(3).toInt();
        c.regionY = m.captured(4).toInt();
    } else {
        return false;
    }
    // A zero width or height such as "0x600+0+0" matches the pattern but is rejected here. The
    // fields of c are filled in anyway, and the caller then reports the usage error.
    return c.regionWidth > 0 && c.regionHeight > 0;
}

} // namespace

ParsedCommandLine ParseCommandLine(const QStringList& arguments)
{
    ParsedCommandLine r;
    QCommandLineParser p;
    p.setApplicationDescription(QStringLiteral("カプセル: 画面のハードコピーと画像の編集"));
    // A single dash followed by a word counts as a long option, so "-capture desktop" means
    // "--capture desktop".
    p.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("この説明を表示します。"));
    const QCommandLineOption version(QStringLiteral("version"), QStringLiteral("版数を表示します。"));
    const QCommandLineOption capture(
        QStringLiteral("capture"),
        QStringLiteral("ハードコピーを取ります。MODE は desktop、active、range、scroll（スクロールキャプチャ）の"
                       "いずれか。"),
        QStringLiteral("MODE"));
    const QCommandLineOption frame(QStringLiteral("frame"),
                                   QStringLiteral("active と --window: ウィンドウ枠を含めます。"));
    const QCommandLineOption noFrame(QStringLiteral("no-frame"),
                                     QStringLiteral("active と --window: ウィンドウ枠を含めません。"));
    const QCommandLineOption delay(QStringLiteral("delay"),
                                   QStringLiteral("ディレイタイム（ミリ秒）。0 でカウントダウンなし。"),
                                   QStringLiteral("MS"));
    const QCommandLineOption output(
        QStringLiteral("output"),
        QStringLiteral("ファイルに書いて終了します。種類は拡張子で（.png .bmp .jpg .jpeg .webp .tiff ほか、"
                       "拡張子なしは PNG）、- は標準出力へ PNG。"),
        QStringLiteral("FILE"));
    const QCommandLineOption clipboard(QStringLiteral("clipboard"), QStringLiteral("クリップボードに置きます。"));
    const QCommandLineOption byHand(QStringLiteral("scroll-by-hand"),
                                    QStringLiteral("scroll: ホイールを送らず、手でスクロールするのを読み取ります。"));
    const QCommandLineOption region(
        QStringLiteral("region"),
        QStringLiteral("デスクトップのその範囲を取ります（範囲指定の画面なし）。X,Y,WxH または WxH+X+Y、"
                       "デスクトップの画素で。--capture scroll と使うと、スクロールする範囲になります。"),
        QStringLiteral("GEOMETRY"));
    const QCommandLineOption window(
        QStringLiteral("window"),
        QStringLiteral("X11 のウィンドウ ID（10 進か 0x で始まる 16 進）のウィンドウを取ります。"),
        QStringLiteral("ID"));
    const QCommandLineOption screen(QStringLiteral("screen"),
                                    QStringLiteral("モニター 1 台を取ります。0 から数えた番号か出力名（例: HDMI-1）。"),
                                    QStringLiteral("N|NAME"));
    // Help lists the options in the order they are added here.
    p.addOptions({help, version, capture, region, window, screen, frame, noFrame, delay, output, clipboard, byHand});
    p.addPositionalArgument(QStringLiteral("file"), QStringLiteral("開く画像ファイル"), QStringLiteral("[file]"));

    // Without a QCoreApplication the parser does not know the program's name.
    auto helpText = [&] {
        // Adds the --output name patterns, the exit codes and some examples after the parser's own
        // option list.
        return p.helpText().replace(QStringLiteral("<executable_name>"), QStringLiteral("kapsel")) +
               QStringLiteral(
                   "\n--output のファイル名には %Y %m %d %H %M %S（取った日時）、%n（まだないファイル名になる番号）、"
                   "%%（%）が使えます。書いたファイル名を標準出力に出します。\n"
                   "--capture、--region、--window、--screen のどれもなければ、カプセルのウィンドウを開きます"
                   "（動いていればそのウィンドウが前に出て、file はそこで開きます）。\n"
                   "\n終了コード:\n"
                   "  0  取った（書いた）、または開いた\n"
                   "  1  取れなかった、書けなかった、中止した、画面につながらない（理由を標準エラーに出します）\n"
                   "  2  コマンドラインの誤り（書き出せない種類の --output を含む）\n"
                   "\n例:\n"
                   "  kapsel --capture desktop --delay 0 --output ~/Pictures/%Y-%m-%d_%H%M%S.png\n"
                   "  kapsel --region 100,100,800x600 --delay 0 --output - | display -\n"
                   "  kapsel --capture active --frame --clipboard\n"
                   "  kapsel --capture scroll --delay 2000 --output page.png\n");
    };
    // Sets status 2 and builds an error made of the message plus the full help, then returns a
    // copy of r for the caller to pass on.
    auto usage = [&](const QString& message) {
        r.exitCode = 2;
        r.error = QStringLiteral("kapsel: ") + message + QStringLiteral("\n") + helpText();
        return r;
    };
    // Fails on an unknown option or an option missing its value, and the parser's own text becomes
    // the message.
    if (!p.parse(arguments))
        return usage(p.errorText());
    // Help is checked before version, and either one ends the parse with status 0 whatever else
    // was given.
    if (p.isSet(help)) {
        r.exitCode = 0;
        r.text = helpText();
        return r;
    }
    if (p.isSet(version)) {
        r.exitCode = 0;
        r.text = QStringLiteral("kapsel 1.40\n");
        return r;
    }
    // Only the first positional argument is used.
    if (!p.positionalArguments().isEmpty())
        r.file = p.positionalArguments().front();
    // These options only make sense for a capture. Given without any capture source, they cause a
    // usage error.
    const bool captureOnly =
        p.isSet(frame) || p.isSet(noFrame) || p.isSet(delay) || p.isSet(output) || p.isSet(clipboard);
    // A scrolling capture may take its area from --region.
    const bool scrollArea = p.isSet(capture) && p.value(capture) == QLatin1String("scroll") && p.isSet(region);
    // Counts the capture sources. --region does not count when it only supplies the area for a
    // scroll capture. For example, "--capture scroll --region 0,0,800x600" gives 1, while
    // "--capture desktop --region ..." gives 2 and is rejected.
    const int what =
        int(p.isSet(capture)) + int(p.isSet(region) && !scrollArea) + int(p.isSet(window)) + int(p.isSet(screen));
    // With no capture source the result is just the file to open, if any.
    if (what == 0) {
        if (captureOnly)
            return usage(QStringLiteral("--capture がありません。"));
        return r;
    }
    if (what > 1)
        return usage(QStringLiteral("--capture、--region、--window、--screen は一つだけ指定してください。"));
    CaptureRequest& c = r.capture;
    c.active = true;
    if (p.isSet(region) && !scrollArea) {
        c.mode = CaptureRequest::kRegion;
        if (!ParseGeometry(p.value(region), c))
            return usage(QStringLiteral("範囲は X,Y,WxH か WxH+X+Y で、幅と高さは 1 以上で指定してください: ") +
                         p.value(region));
    } else if (p.isSet(window)) {
        c.mode = CaptureRequest::kWindow;
        bool ok = false;
        const QString id = p.value(window).trimmed();
        // A leading 0x in either letter case means hexadecimal, so "0x3a00007" is read base 16 and
        // "60817415" base 10. An empty or non-numeric value leaves ok false.
        c.window =
            id.startsWith(QLatin1String("0x"), Qt::CaseInsensitive) ? id.mid(2).toULong(&ok, 16) : id.toULong(&ok, 10);
        // Zero and values that do not fit in 32 bits are rejected.
        if (!ok || c.window == 0 || c.window > 0xFFFFFFFFul)
            return usage(QStringLiteral("ウィンドウ ID は 10 進か 0x で始まる 16 進で指定してください: ") +
                         p.value(window));
    } else if (p.isSet(screen)) {
        // The text is kept as given. Whether it is a number or a name is decided elsewhere.
        c.mode = CaptureRequest::kScreen;
        c.screen = p.value(screen).trimmed();
        if (c.screen.isEmpty())
            return usage(QStringLiteral("--screen に番号か名前がありません。"));
    } else {
        // Modes 0 to 2 are the menu's three capture modes, listed in the order of
        // CaptureRequest::mode.
        const QString mode = p.value(capture);
        if (mode == QLatin1String("active"))
            c.mode = 0;
        else if (mode == QLatin1String("desktop"))
            c.mode = 1;
        else if (mode == QLatin1String("range"))
            c.mode = 2;
        else if (mode == QLatin1String("scroll"))
            c.mode = CaptureRequest::kScroll;
        else
            return usage(QStringLiteral("不明なモードです: ") + mode);
    }
    // This runs after the mode is set to kScroll, so the area is attached to a scroll capture
    // instead of making a kRegion capture.
    if (scrollArea) {
        c.hasRegion = true;
        if (!ParseGeometry(p.value(region), c))
            return usage(QStringLiteral("範囲は X,Y,WxH か WxH+X+Y で、幅と高さは 1 以上で指定してください: ") +
                         p.value(region));
    }
    // Only a scroll capture reads the user's own scrolling.
    if (p.isSet(byHand) && c.mode != CaptureRequest::kScroll)
        return usage(QStringLiteral("--scroll-by-hand は --capture scroll とだけ使えます。"));
    c.scrollByHand = p.isSet(byHand);
    // If neither option is given, frame stays at -1 and the settings decide.
    if (p.isSet(frame) && p.isSet(noFrame))
        return usage(QStringLiteral("--frame と --no-frame は同時に使えません。"));
    if (p.isSet(frame))
        c.frame = 1;
    if (p.isSet(noFrame))
        c.frame = 0;
    if (p.isSet(delay)) {
        bool ok = false;
        const int ms = p.value(delay).toInt(&ok);
        // A non-number or a negative value is rejected. Zero is allowed and means no countdown.
        if (!ok || ms < 0)
            return usage(QStringLiteral("ディレイタイムは 0 以上のミリ秒で指定してください: ") + p.value(delay));
        c.delay = ms;
    }
    c.output = p.value(output);
    // --output given with an empty value, such as --output "", is an error. If --output is absent,
    // output stays empty.
    if (p.isSet(output) && c.output.isEmpty())
        return usage(QStringLiteral("--output にファイル名がありません。"));
    c.clipboard = p.isSet(clipboard);
    // Only reached with a capture source present, so a file to open here conflicts with the
    // capture.
    if (!r.file.isEmpty())
        return usage(QStringLiteral("--capture とファイルは同時に指定できません。"));
    // Region, window and screen captures (modes 3 to 5), and scroll captures with an area, must go
    // to a file or the clipboard. Modes 0 to 2 and plain scroll may open an image window instead.
    // For example, "--window 0x400001" on its own exits with status 2.
    if (((c.mode >= CaptureRequest::kRegion && c.mode != CaptureRequest::kScroll) || c.hasRegion) && c.ToWindow())
        return usage(QStringLiteral("--region、--window、--screen には --output か --clipboard が要ります。"));
    return r;
}
