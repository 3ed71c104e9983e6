// Shape-matched art through the export forms: txt, html and ansi with a symbol set (ExportSettings::
// symbols) choose every character by the cell matcher instead of the standard ramp or half blocks. The
// converter, the window and the page reach it through these functions and makeExportWriter.
#pragma once

#include <memory>
#include <string>

#include "export/export_forms.h"
#include "export/writer.h"
#include "image_ops/cell_matcher.h"
#include "picture/picture.h"
#include "picture/result.h"

namespace pixolune::exporting {

// Whether terminal art of these settings is made of colour cells: a colour picture, in some colours.
bool colourCells(const ExportSettings& settings);

// Whether the settings make shape-matched art: symbols given, except the half set in colour cells, which
// is the half-block terminal art (TerminalWriter).
bool shapeMatched(const ExportSettings& settings);

// The matcher's settings for shape art of the export settings: the symbols, the background and dither
// as given, colours from TerminalColours for colour cells and fixed otherwise.
image_ops::MatchSettings shapeMatchSettings(const ExportSettings& settings);

// Whether `encoding` can write every character of the set.
bool canWrite(const image_ops::SymbolSet& set, TextEncoding encoding);

// The names of the encodings that can, for messages: "UTF-8", or "Shift_JIS or UTF-8".
std::string encodingsThatWrite(const image_ops::SymbolSet& set);

// InvalidArgument, with a message naming the choices, when the settings ask for shape art that cannot be
// made: symbols for the bitmap or the high-grade page, or a set the encoding cannot write.
Status checkShapeSettings(const ExportSettings& settings);

// The writer of shape art for settings with symbols (checked with checkShapeSettings first).
std::unique_ptr<Writer> makeShapeWriter(const ExportSettings& settings);

// The picture resized for shape art `columns` characters wide (cells twice as tall as wide), as the
// window's and the page's "横の文字数" makes it: shapeArtPixels, then the area resize.
Result<Picture> shapeArtPicture(const Picture& picture, int columns);

}  // namespace pixolune::exporting
