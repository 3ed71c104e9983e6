// Character art drawn as a picture with the glyph atlas, for sharing: what `-f png` writes and the page's
// "画像で保存". Every cell is kCellWidth × kCellHeight pixels, each pixel its background blended towards
// its foreground by the character's coverage, as a terminal draws DejaVu Sans Mono.
#pragma once

#include <string_view>

#include "export/export_forms.h"
#include "io/byte_sink.h"
#include "picture/picture.h"
#include "picture/result.h"

namespace pixolune::exporting {

// Art as the writers make it in UTF-8 with LF line ends, drawn: a line a row of cells, a character a cell.
// The colour escapes of terminal art (ESC[…m: 0, 39, 49, 30–37, 90–97, 40–47, 100–107, 38;5;N, 48;5;N,
// 38;2;R;G;B, 48;2;R;G;B, in xterm's palette) set the cells' colours; other escapes are skipped. Cells
// not written, and characters until an escape sets colours, are in `foreground` on `background`. A
// character the atlas lacks is drawn as a hollow box. InvalidArgument when the text is not UTF-8.
Result<Picture> drawArtText(std::string_view utf8, Colour foreground, Colour background);

// The character form of the settings (txt or html, standard or shape-matched, or ansi) of `view`, drawn:
// colour cells as in a dark terminal (E5E5E5 on black), monochrome art (txt, html drawn as its
// characters without the page, gray ansi; standard or shape-matched) on the background it was made for:
// Light as on paper (black on white), Dark as in a dark terminal (image_ops::fixedInk, fixedPaper).
// InvalidArgument for the bitmap and the high-grade page, and the writer's errors; TooLarge, before any art
// is made, when the drawing would pass the decoded-size limit.
Result<Picture> drawArt(const Picture& view, const ExportSettings& settings);

// drawArt's picture as a PNG file (codecs/png_writer.h) into `out`.
Status exportArtPng(const Picture& view, const ExportSettings& settings, ByteSink& out);

}  // namespace pixolune::exporting
