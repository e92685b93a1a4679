// Kapsel - the command line.
#include "app/command_line.h"

#include <QCommandLineParser>

ParsedCommandLine ParseCommandLine(const QStringList& arguments)
{
    ParsedCommandLine r;
    QCommandLineParser p;
    p.setApplicationDescription(QStringLiteral("カプセル: 画面のハードコピーと画像の編集"));
    p.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("この説明を表示します。"));
    const QCommandLineOption version(QStringLiteral("version"), QStringLiteral("版数を表示します。"));
    const QCommandLineOption capture(
        QStringLiteral("capture"),
        QStringLiteral("ハードコピーを取ります。MODE は desktop、active、range のいずれか。"), QStringLiteral("MODE"));
    const QCommandLineOption frame(QStringLiteral("frame"), QStringLiteral("active: ウィンドウ枠を含めます。"));
    const QCommandLineOption noFrame(QStringLiteral("no-frame"), QStringLiteral("active: ウィンドウ枠を含めません。"));
    const QCommandLineOption delay(QStringLiteral("delay"),
                                   QStringLiteral("ディレイタイム（ミリ秒）。0 でカウントダウンなし。"),
                                   QStringLiteral("MS"));
    const QCommandLineOption output(
        QStringLiteral("output"),
        QStringLiteral("ファイルに書いて終了します（.png .bmp .jpg .jpeg、- は標準出力へ PNG）。"),
        QStringLiteral("FILE"));
    const QCommandLineOption clipboard(QStringLiteral("clipboard"), QStringLiteral("クリップボードに置きます。"));
    p.addOptions({help, version, capture, frame, noFrame, delay, output, clipboard});
    p.addPositionalArgument(QStringLiteral("file"), QStringLiteral("開く画像ファイル"), QStringLiteral("[file]"));

    // Without a QCoreApplication the parser does not know the program's name.
    auto helpText = [&] { return p.helpText().replace(QStringLiteral("<executable_name>"), QStringLiteral("kapsel")); };
    auto usage = [&](const QString& message) {
        r.exitCode = 2;
        r.error = QStringLiteral("kapsel: ") + message + QStringLiteral("\n") + helpText();
        return r;
    };
    if (!p.parse(arguments))
        return usage(p.errorText());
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
    if (!p.positionalArguments().isEmpty())
        r.file = p.positionalArguments().front();
    const bool captureOnly =
        p.isSet(frame) || p.isSet(noFrame) || p.isSet(delay) || p.isSet(output) || p.isSet(clipboard);
    if (!p.isSet(capture)) {
        if (captureOnly)
            return usage(QStringLiteral("--capture がありません。"));
        return r;
    }
    CaptureRequest& c = r.capture;
    c.active = true;
    const QString mode = p.value(capture);
    if (mode == QLatin1String("active"))
        c.mode = 0;
    else if (mode == QLatin1String("desktop"))
        c.mode = 1;
    else if (mode == QLatin1String("range"))
        c.mode = 2;
    else
        return usage(QStringLiteral("不明なモードです: ") + mode);
    if (p.isSet(frame) && p.isSet(noFrame))
        return usage(QStringLiteral("--frame と --no-frame は同時に使えません。"));
    if (p.isSet(frame))
        c.frame = 1;
    if (p.isSet(noFrame))
        c.frame = 0;
    if (p.isSet(delay)) {
        bool ok = false;
        const int ms = p.value(delay).toInt(&ok);
        if (!ok || ms < 0)
            return usage(QStringLiteral("ディレイタイムは 0 以上のミリ秒で指定してください: ") + p.value(delay));
        c.delay = ms;
    }
    c.output = p.value(output);
    if (p.isSet(output) && c.output.isEmpty())
        return usage(QStringLiteral("--output にファイル名がありません。"));
    c.clipboard = p.isSet(clipboard);
    if (!r.file.isEmpty())
        return usage(QStringLiteral("--capture とファイルは同時に指定できません。"));
    return r;
}
