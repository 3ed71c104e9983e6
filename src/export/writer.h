// The interface the export driver walks a picture through: a header before the first row, the text of
// every pixel, a footer after the last row. The row end (CR LF) belongs to the driver, not the writer.
#pragma once

#include <cstdint>
#include <string_view>

#include "export/text_sink.h"
#include "platform/picture.h"

namespace pixolune::exporting {

// The main window's caption, which page titles carry.
inline constexpr std::string_view kMainCaption = "Pixolune[2.00]";

class Writer {
  public:
    virtual ~Writer() = default;

    virtual void header(TextSink& sink) = 0;
    virtual void pixel(TextSink& sink, int x, int y, Rgb colour) = 0;
    virtual void footer(TextSink& sink) = 0;

    // The pixels x = 0 .. width − 1 of row y as packed words (the top byte is ignored). Gives exactly the
    // bytes of pixel() called for each of them in turn; writers override it to skip the per-pixel call.
    virtual void row(TextSink& sink, int y, const std::uint32_t* words, int width) {
        for (int x = 0; x < width; ++x) pixel(sink, x, y, splitColour(words[x] & 0xFFFFFFu));
    }
};

}  // namespace pixolune::exporting
