// The save settings dialog's texts: its caption, and each control's caption and tooltip by the control's
// name. The window's `Form3` and the page's save settings both show them from here.
#pragma once

#include <array>
#include <string_view>

#include "picture/control_text.h"

namespace pixolune::exporting {

inline constexpr std::string_view kSaveDialogCaption = "保存設定ダイアログ";

inline constexpr std::array<ControlText, 17> kSaveDialogTexts = {{
    {"Form3", kSaveDialogCaption},
    {"Label1", "グレースケール"},  // until the first hand-off gives it the kind
    {"Frame1", "保存形式"},
    {"SaveStyle(0)", "HTML", "ＨＴＭＬ形式で文字絵を保存します。通常はこちらで。"},
    {"SaveStyle(1)", "TXT", "テキスト形式で文字絵を保存します。スタンダード保存のみ選べます。"},
    {"SaveStyle(2)", "BMP", "編集した画像をビットマップ形式で保存します。"},
    {"Frame2", "文字絵形式"},
    {"StringStyle(0)", "スタンダード", "１バイト文字の組み合わせで文字絵を描きます。モノクロのみ。"},
    {"StringStyle(1)", "ハイグレード", "スタイルシートによって画像ファイルのような画質を出します。"},
    {"StringStyle(2)", "シェイプ",
     "絵の形に合う１バイト文字を選んで文字絵を描きます。カラー画像も選べます。"},
    // The caption of the spin box beside it, Columns, which shows the same tooltip.
    {"Label2", "横の文字数", "シェイプの文字絵の横幅を文字数で決めます（8〜300）。"},
    {"WidthR", "横幅修正", "各文字の間に半角スペースを入れ、縦長になる事を抑えます。"},
    {"UseLayer(0)", "標準", "■を用いて文字絵を描きます。全体像が大きくなります。"},
    {"UseLayer(1)", "超緻密", "ピリオドを用い、レイヤー機能を使って隙間なく敷き詰めます。"},
    {"Command1", "OK"},
    {"Command2", "Cancel"},
    {"Command3", "クリップボードにコピー", "文字絵をテキストとしてクリップボードに入れます。"},
}};

constexpr const ControlText& saveDialogText(std::string_view control) {
    return controlText(kSaveDialogTexts, control);
}

}  // namespace pixolune::exporting
