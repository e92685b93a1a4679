// Kapsel - menus, accelerators and the string table, as data.
#include "resources/menus.h"

#include <map>

#include "app/command_ids.h"

namespace res {

namespace {

// Builds a command item. It is grayed and unchecked only when the last two arguments are left out.
// The recent-file item passes grayed true, and the transparent-mode and undo-toggle items pass
// checked true.
MenuItem C(unsigned id, std::string text, bool grayed = false, bool checked = false)
{
    MenuItem m;
    m.kind = MenuItem::Command;
    m.id = id;
    m.text = std::move(text);
    m.grayed = grayed;
    m.checked = checked;
    return m;
}

// A separator sets only its kind; its id, text and flags keep their defaults.
MenuItem S()
{
    MenuItem m;
    m.kind = MenuItem::Separator;
    return m;
}

// A popup carries text and child items but no command id.
MenuItem P(std::string text, std::vector<MenuItem> items)
{
    MenuItem m;
    m.kind = MenuItem::Popup;
    m.text = std::move(text);
    m.items = std::move(items);
    return m;
}

// Each call builds a new copy, so the main menu and the image menu get identical View popups.
MenuItem ViewPopup()
{
    return P("表示(&V)", {C(cmd::ViewToolbar, "ツールバー(&T)"), C(cmd::ViewStatusBar, "ステータスバー(&S)"),
                          C(cmd::ViewDrawToolbar, "描画ツールバー(&D)")});
}

// Colour ids run consecutively from cmd::DrawPalette, giving DrawPalette + 0 to + 7 for the eight
// names. Tool ids run from cmd::DrawSelect, with the shortcut after a tab: i = 1 gives the text
// "矩形\tR". The tool loop indexes DrawToolKeys by the names' index, so the keys must be at least as
// many as the names; both lists hold 12.
MenuItem DrawPopup()
{
    std::vector<MenuItem> colours;
    for (unsigned i = 0; i < DrawPaletteNames().size(); ++i)
        colours.push_back(C(cmd::DrawPalette + i, DrawPaletteNames()[i]));
    colours.push_back(S());
    colours.push_back(C(cmd::DrawColour, "その他の色(&M)..."));
    std::vector<MenuItem> items;
    for (unsigned i = 0; i < DrawToolNames().size(); ++i)
        items.push_back(C(cmd::DrawSelect + i, DrawToolNames()[i] + "\t" + DrawToolKeys()[i]));
    items.push_back(S());
    items.push_back(P("色(&C)", std::move(colours)));
    items.push_back(C(cmd::DrawWidth, "線の太さ(&W)..."));
    items.push_back(C(cmd::DrawFill, "塗りつぶす(&F)"));
    items.push_back(C(cmd::DrawFont, "フォント(&O)..."));
    items.push_back(C(cmd::DrawTextBox, "テキストに背景を付ける(&G)"));
    items.push_back(C(cmd::DrawFirstNumber, "番号の開始値(&S)..."));
    items.push_back(C(cmd::DrawStrength, "ぼかし・モザイクの強さ(&B)..."));
    items.push_back(S());
    items.push_back(C(cmd::DrawDelete, "マークの削除\tDel"));
    items.push_back(S());
    items.push_back(C(cmd::Crop, "切り抜き(&R)"));
    return P("描画(&D)", std::move(items));
}

// Shared by the main and image menus. The tray menu spells out its own capture list, which adds
// the show-main-window item and leaves out scroll capture.
MenuItem CapturePopup()
{
    return P("ハードコピー(&C)",
             {C(cmd::CaptureActiveWindow, "アクティブウィンドウ"), C(cmd::CaptureDesktop, "デスクトップ全体"),
              C(cmd::CaptureRange, "デスクトップの範囲指定"), S(),
              C(cmd::CaptureScroll, "スクロールキャプチャ\tCtrl+Shift+D")});
}

MenuItem HelpPopup()
{
    return P("ヘルプ(&H)",
             {C(cmd::HelpFinder, "トピックの検索(&H)"), S(), C(cmd::AppAbout, "バージョン情報(カプセル)(&A)...")});
}

// Used both in the image menu's edit popup and in the view popup. Its nested popup holds the four
// shape selections.
MenuItem SelectPopup()
{
    return P("範囲指定", {C(cmd::SelectAll, "すべて選択"), C(cmd::RangeSelect, "範囲指定"),
                          P("任意形状", {C(cmd::ShapeCircle, "円"), C(cmd::ShapeEllipse, "だ円"),
                                         C(cmd::ShapeTriangle, "三角"), C(cmd::ShapeStar, "星型")})});
}

// Makes 21 items. ZoomFirst + 0 to 8 are labelled (i + 1) * 10, giving 10% to 90%. Then come
// Zoom100 and Zoom110 + 0 to 9, labelled 110 + i * 10, giving 110% to 200%. Last is ZoomAny.
// BuildStrings gives each id in both runs a matching "scale N%" prompt.
MenuItem ZoomPopup()
{
    std::vector<MenuItem> items;
    for (unsigned i = 0; i < 9; ++i)
        items.push_back(C(cmd::ZoomFirst + i, std::to_string((i + 1) * 10) + "%"));
    items.push_back(C(cmd::Zoom100, "100%"));
    for (unsigned i = 0; i < 10; ++i)
        items.push_back(C(cmd::Zoom110 + i, std::to_string(110 + i * 10) + "%"));
    items.push_back(C(cmd::ZoomAny, "任意倍率"));
    return P("拡大／縮小(&Z)", std::move(items));
}

// Builds the four menus, each stored under the same id it carries. GetMenu calls this once, and
// the map lives for the rest of the program.
std::map<unsigned, Menu> BuildMenus()
{
    std::map<unsigned, Menu> menus;
    menus[kMenuMain] =
        Menu{kMenuMain,
             {P("ファイル(&F)", {C(cmd::FileNew, "新規作成&N)...\tCtrl+N"), C(cmd::FileOpen, "開く(&O)...\tCtrl+O"),
                                 S(), C(cmd::FilePrintSetup, "プリンタの設定(&R)..."), S(),
                                 C(cmd::FileMru1, "最新のファイル", true), S(), C(cmd::AppExit, "終了(&X)")}),
              ViewPopup(), CapturePopup(),
              P("オプション(&O)",
                {C(cmd::Options, "各種オプション設定(&O)"), C(cmd::PopupSettings, "どこでもポップアップ設定"),
                 C(cmd::UndoDefault, "ＵＮＤＯ機能設定")}),
              HelpPopup()}};
    // The image menu repeats the main menu's file items and adds close, save and print. It also
    // adds the edit, draw and window popups, and an undo toggle under options.
    menus[kMenuImage] = Menu{
        kMenuImage,
        {P("ファイル(&F)",
           {C(cmd::FileNew, "新規作成&N)...\tCtrl+N"), C(cmd::FileOpen, "開く(&O)...\tCtrl+O"),
            C(cmd::FileClose, "閉じる(&C)"), C(cmd::FileSave, "上書き保存(&S)\tCtrl+S"),
            C(cmd::FileSaveAs, "名前を付けて保存(&A)..."), S(), C(cmd::FilePrint, "印刷(&P)...\tCtrl+P"),
            C(cmd::FilePrintPreview, "印刷プレビュー(&V)"), C(cmd::FilePrintSetup, "プリンタの設定(&R)..."), S(),
            C(cmd::FileMru1, "最新のファイル", true), S(), C(cmd::AppExit, "終了(&X)")}),
         P("編集(&E)",
           {P("回転(&R)", {C(cmd::RotateRight, "右90度回転(&R)\tCtrl+R"), C(cmd::RotateLeft, "左90度回転(&L)\tCtrl+L"),
                           C(cmd::Rotate180, "180度回転(&T)"), C(cmd::RotateAny, "任意角回転")}),
            ZoomPopup(), C(cmd::RunEditor, "編集ｿﾌﾄ起動(&S)"), S(), C(cmd::Cut, "切り取り(&T)\tCtrl+X"),
            C(cmd::Copy, "コピー(&C)\tCtrl+C"), C(cmd::Paste, "貼り付け(&P)\tCtrl+V"),
            C(cmd::Transform, "変形（移動、ストレッチ）(&Ｔ)\tCtrl+Ｔ"), S(), SelectPopup(),
            C(cmd::Deselect, "選択解除"), S(),
            P("オプション", {C(cmd::Transparent, "透過モードにする。", false, true)}),
            C(cmd::Undo, "ＵＮＤＯ(&Ｚ)\tＣｔｒｌ+Ｚ"), C(cmd::Redo, "ＲＥＤＯ(&Ｙ)\tＣｔｒｌ+Ｙ")}),
         DrawPopup(), ViewPopup(), CapturePopup(),
         P("オプション(&O)",
           {C(cmd::Options, "各種オプション設定(&O)"), C(cmd::PopupSettings, "どこでもポップアップ設定"),
            C(cmd::UndoDefault, "ＵＮＤＯ機能設定"),
            C(cmd::UndoToggle, "現在のウィンドウのＵＮＤＯを有効にする", false, true)}),
         P("ウィンドウ(&W)", {C(cmd::WindowNew, "新しいウィンドウを開く(&N)"), C(cmd::WindowCascade, "重ねて表示(&C)"),
                              C(cmd::WindowTile, "並べて表示(&T)"), C(cmd::WindowArrange, "アイコンの整列(&A)")}),
         HelpPopup()}};
    // The tray menu is one popup, so all its commands sit one level down.
    menus[kMenuTray] = Menu{
        kMenuTray,
        {P("ハードコピー(&C)",
           {C(cmd::CaptureActiveWindow, "アクティブウィンドウ"), C(cmd::CaptureDesktop, "デスクトップ全体"),
            C(cmd::CaptureRange, "デスクトップの範囲指定"), S(), C(cmd::ShowMainWindow, "メインウインドウ表示"), S(),
            P("動作環境設定",
              {C(cmd::Options, "各種オプション設定(&O)"), C(cmd::PopupSettings, "どこでもポップアップ設定"),
               C(cmd::UndoDefault, "ＵＮＤＯ機能設定")}),
            S(), C(cmd::AppExit, "終了(&X)")})}};
    // One popup wraps the context items. Unlike the image menu, these items carry no shortcut text
    // after a tab.
    menus[kMenuViewPopup] =
        Menu{kMenuViewPopup,
             {P("ポップアップメニュー", {SelectPopup(), C(cmd::Deselect, "選択解除"), S(), C(cmd::Cut, "切り取り(&T)"),
                                         C(cmd::Copy, "コピー(&C)"), C(cmd::Paste, "貼り付け(&P)"),
                                         C(cmd::Transform, "変形（移動、ストレッチ）(&Ｔ)"), S(),
                                         C(cmd::Transparent, "透過モードにする。"), S(), C(cmd::Undo, "ＵＮＤＯ(&Ｚ)"),
                                         C(cmd::Redo, "ＲＥＤＯ(&Ｙ)"), S(), C(cmd::Properties, "プロパティ", true)})}};
    return menus;
}

// Maps ids to text. Many entries take the form "prompt\ntooltip", which Prompt and ToolTip split
// at the first newline. The keys mix literal numbers and cmd constants, so two entries that end up
// with the same key keep only one value.
std::map<unsigned, std::string> BuildStrings()
{
    std::map<unsigned, std::string> s = {
        {128, "カプセル  V１．４０"},
        {129, "\nKPS_DOC\nKaps\n\n\nKapsel.Document\nKaps Document"},
        {135, "タスクトレイメニュー"},
        {57344, "カプセルV1.40"},
        {32771, "アクティブウィンドウのハードコピーを取ります。\nｱｸﾃｨﾌﾞｳｨﾝﾄﾞｳ"},
        {32772, "デスクトップ全体のハードコピーを取ります。\nﾃﾞｽｸﾄｯﾌﾟ全体"},
        {32773, "デスクトップ上で範囲指定でハードコピーを取ります。\nﾃﾞｽｸﾄｯﾌﾟ範囲指定"},
        {cmd::CaptureScroll, "指定した範囲をスクロールしながら、縦に長い全体を取り込みます。\nｽｸﾛｰﾙｷｬﾌﾟﾁｬ"},
        {cmd::DrawSelect, "マークを選んで移動、大きさの変更、削除をします。(V, Esc)\n選択"},
        {cmd::DrawSelect + 1, "矩形を描きます。Shift で正方形。(R)\n矩形"},
        {cmd::DrawSelect + 2, "楕円を描きます。Shift で円。(E)\n楕円"},
        {cmd::DrawSelect + 3, "直線を描きます。Shift で 15° ごと。(L)\n直線"},
        {cmd::DrawSelect + 4, "矢印を描きます。ドラッグを終えた側が矢の先です。(A)\n矢印"},
        {cmd::DrawSelect + 5, "フリーハンドで描きます。(P)\nペン"},
        {cmd::DrawSelect + 6, "半透明の太い線で強調します。Shift で直線。(M)\nマーカー"},
        {cmd::DrawSelect + 7, "クリックした所に文字を入力します。ダブルクリックで再編集。(T)\nテキスト"},
        {cmd::DrawSelect + 8, "番号付きの丸を置きます。(N)\n番号"},
        {cmd::DrawSelect + 9, "範囲を塗りつぶして隠します。(K)\n黒塗り"},
        {cmd::DrawSelect + 10, "範囲をモザイクで隠します。色は範囲の外側だけから取ります。(X)\nモザイク"},
        {cmd::DrawSelect + 11,
         "範囲をぼかします。見た目のためのもので、隠したい情報には黒塗りかモザイクを使ってください。(B)\nぼかし"},
        {cmd::DrawColour, "描画の色を色の設定から選びます。\n色"},
        {cmd::DrawWidth, "線の太さ (1～64) を指定します。\n太さ"},
        {cmd::Crop, "画像を選択範囲に切り抜きます。\n切り抜き"},
        {cmd::ViewDrawToolbar, "描画ツールバーの表示/非表示\n描画ツールバーの表示切替"},
        {32774, "右９０°回転します。"},
        {32775, "左９０°回転します。"},
        {32776, "各種オプション設定を行います。"},
        {32777, "Path:\t%1"},
        {32778, "新規作成"},
        {32779, "開く"},
        {32780, "保存"},
        {32781, "選択解除"},
        {32782, "切り取り"},
        {32783, "コピー"},
        {32784, "貼り付け"},
        {32785, "印刷"},
        {32786, "アクティブ"},
        {32787, "全画面"},
        {32788, "範囲指定"},
        {32789, "バージョン情報"},
        {32813, "ハードコピーと取った状態に戻します。（scale=100%)"},
        {32814, "１８０°回転します。"},
        {32825, "任意の倍率を指定します"},
        {32826, "任意の角度で回転させる"},
        {32829, "0度に戻します"},
        {32830, "どこでもポップアップ設定を行います。"},
        {32831, "非表示中のメインウィンドウを表示します。"},
        {32833, "選択範囲をｺﾋﾟｰしてｸﾘｯﾌﾟﾎﾞｰﾄﾞに保存\nｺﾋﾟ-"},
        {32834, "選択範囲を切り取ってｸﾘｯﾌﾟﾎﾞｰﾄﾞに保存\n切り取り"},
        {32835, "ｸﾘｯﾌﾟﾎﾞｰﾄﾞの内容を貼り付け\n貼り付け"},
        {32845, "カーソルをもとに戻し矩形選択状態を解除します。\n選択状態解除"},
        {32846, "カーソルをもとに戻し矩形選択状態を解除します。\n選択状態解除"},
        {32851, "回転、移動、伸縮などを行うモードです。\n変形（移動、ストレッチなど）"},
        {32852, "１つ前の状態に戻ります。\nＵＮＤＯ"},
        {32853, "１つ先の状態に戻ります。\nＲＥＤＯ"},
        // The framework's prompts, in their Japanese form.
        {57600, "新規にファイルを作成\n新規ファイル"},
        {57601, "既存のファイルを開く\n開く"},
        {57602, "作業中のファイルを閉じる\n閉じる"},
        {57603, "作業中のファイルを上書きして保存\n上書き保存"},
        {57604, "作業中のファイルを新しい名前で保存\n名前を付けて保存"},
        {57606, "プリンタや印刷オプションを変更\n印刷設定"},
        {57607, "作業中のファイルを印刷\n印刷"},
        {57609, "印刷イメージを表示\n印刷プレビュー"},
        {57616, "指定のファイルを開く"},
        {57617, "指定のファイルを開く"},
        {57618, "指定のファイルを開く"},
        {57619, "指定のファイルを開く"},
        {57648, "作業中のウィンドウを複写して表示\n新規ウィンドウ"},
        {57649, "ウィンドウの下にアイコンを整列\nアイコンの整列"},
        {57650, "ウィンドウを重ねて表示\n重ねて表示"},
        {57651, "ウィンドウを並べて表示\n並べて表示"},
        {57664, "プログラム情報、バージョン、著作権を表示\nバージョン情報"},
        {57665, "アプリケーションを終了し、ファイルの保存を指示\n終了"},
        {57667, "ヘルプの目次を表示\nヘルプの目次"},
        {57669, "ボタン、メニュー、ウィンドウのヘルプを表示\nヘルプ"},
        {59392, "ツールバーの表示/非表示\nツールバーの表示切替"},
        {59393, "ステータスバーの表示/非表示\nステータスバーの表示切替"},
        {59142, "ｶﾅ"},
        {59137, "CAP"},
        {59138, "NUM"},
        {59139, "SCRL"},
        {57345, "レディ"},
    };
    // Zoom prompts are added after the initializer list, and the assignment replaces any entry
    // already under the same key. For i = 4 the text is "scale 50%". These prompts contain no
    // newline, so ToolTip returns an empty string for them.
    for (unsigned i = 0; i < 9; ++i)
        s[cmd::ZoomFirst + i] = "scale " + std::to_string((i + 1) * 10) + "%";
    for (unsigned i = 0; i < 10; ++i)
        s[cmd::Zoom110 + i] = "scale " + std::to_string(110 + i * 10) + "%";
    return s;
}

} // namespace

// The position in this list fixes each tool's id, DrawSelect + i. The string table's DrawSelect +
// 0 to + 11 entries describe the tools in this same order.
const std::vector<std::string>& DrawToolNames()
{
    static const std::vector<std::string> names = {"選択",     "矩形",     "楕円", "直線",   "矢印",     "ペン",
                                                   "マーカー", "テキスト", "番号", "黒塗り", "モザイク", "ぼかし"};
    return names;
}

// Matched to DrawToolNames index by index and shown after a tab in the draw menu. Each key also
// appears in brackets in that tool's prompt.
const std::vector<std::string>& DrawToolKeys()
{
    static const std::vector<std::string> keys = {"V", "R", "E", "L", "A", "P", "M", "T", "N", "K", "X", "B"};
    return keys;
}

// Name i becomes the menu text of command DrawPalette + i.
const std::vector<std::string>& DrawPaletteNames()
{
    static const std::vector<std::string> names = {"赤", "オレンジ", "黄", "緑", "青", "紫", "黒", "白"};
    return names;
}

// An unknown id returns a reference to a static default Menu rather than failing. Both statics
// live until the program ends, so returned references stay valid.
const Menu& GetMenu(unsigned id)
{
    static const std::map<unsigned, Menu> menus = BuildMenus();
    static const Menu empty;
    auto it = menus.find(id);
    return it == menus.end() ? empty : it->second;
}

// Modifier flags combine with |. Ctrl | Shift with D gives CaptureScroll, which matches the
// "Ctrl+Shift+D" text in the capture popup.
const std::vector<Accelerator>& Accelerators()
{
    using A = Accelerator;
    static const std::vector<Accelerator> table = {
        {A::Ctrl, "N", cmd::FileNew},       {A::Ctrl, "O", cmd::FileOpen},
        {A::Ctrl, "S", cmd::FileSave},      {A::Ctrl, "P", cmd::FilePrint},
        {A::Ctrl, "X", cmd::Cut},           {A::Ctrl, "C", cmd::Copy},
        {A::Ctrl, "V", cmd::Paste},         {A::Ctrl, "Z", cmd::Undo},
        {A::Ctrl, "Y", cmd::Redo},          {A::Ctrl, "R", cmd::RotateRight},
        {A::Ctrl, "L", cmd::RotateLeft},    {A::None, "F1", cmd::HelpFinder},
        {A::Shift, "F1", cmd::ContextHelp}, {A::None, "F6", cmd::NextPane},
        {A::Shift, "F6", cmd::PrevPane},    {A::Ctrl | A::Shift, "D", cmd::CaptureScroll},
    };
    return table;
}

// An unknown id returns a reference to a static empty string.
const std::string& String(unsigned id)
{
    static const std::map<unsigned, std::string> strings = BuildStrings();
    static const std::string empty;
    auto it = strings.find(id);
    return it == strings.end() ? empty : it->second;
}

// Returns the text before the first newline. When there is no newline, find gives npos and substr
// keeps the whole string; 32778 ("新規作成") comes back unchanged.
std::string Prompt(unsigned id)
{
    const std::string& s = String(id);
    return s.substr(0, s.find('\n'));
}

// Returns the text after the first newline, or an empty string when there is none. For
// cmd::DrawWidth the result is "太さ".
std::string ToolTip(unsigned id)
{
    const std::string& s = String(id);
    const auto nl = s.find('\n');
    return nl == std::string::npos ? std::string() : s.substr(nl + 1);
}

// Pairs each button's command with the string id of its label. The 11 entries follow the same
// order as DrawTool's cases 0 to 10: new, open, save, cancel selection, cut, copy, paste, print,
// active window, whole desktop and desktop range.
const std::vector<ToolButton>& ToolButtons()
{
    static const std::vector<ToolButton> buttons = {
        {cmd::FileNew, 32778},        {cmd::FileOpen, 32779},     {cmd::FileSave, 32780},
        {cmd::Deselect, 32781},       {cmd::Cut, 32782},          {cmd::Copy, 32783},
        {cmd::Paste, 32784},          {cmd::FilePrint, 32785},    {cmd::CaptureActiveWindow, 32786},
        {cmd::CaptureDesktop, 32787}, {cmd::CaptureRange, 32788},
    };
    return buttons;
}

// The status-bar panes, in the order listed here.
const std::vector<unsigned>& Indicators()
{
    static const std::vector<unsigned> panes = {cmd::IndicatorKana, cmd::IndicatorCaps, cmd::IndicatorNum,
                                                cmd::IndicatorScroll};
    return panes;
}

} // namespace res
