// The interface the export driver walks a picture through: a header before the first row, the pixels of
// every row, a footer after the last row. The row end (the sink's line end) belongs to the driver, not the
// writer, unless the writer ends its lines itself.
#pragma once

#include <cstdint>

#include "io/text_sink.h"
#include "picture/picture.h"
#include "version.h"

namespace pixolune::exporting {

// What the header step knows of the walk ahead: the picture's size when the walk starts (the width of
// each row comes with the row). A header that needs more of it reads a new field here; the writers
// that do not are left unchanged.
struct HeaderInfo {
    int width = 0;
    int height = 0;
};

class Writer {
  public:
    virtual ~Writer() = default;

    virtual void header(TextSink& sink, const HeaderInfo& info) = 0;
    // The pixels x = 0 .. width − 1 of row y as packed words (the top byte is ignored).
    virtual void row(TextSink& sink, int y, const std::uint32_t* words, int width) = 0;
    virtual void footer(TextSink& sink) = 0;

    // True for a writer whose lines are not one per row (two rows to a line of terminal cells): it ends
    // its lines itself and the driver ends none.
    virtual bool endsOwnLines() const { return false; }

    // Rows in bands: 0 when every row may depend on the rows before it; otherwise n, and then the rows
    // [a, b) with a and b multiples of n (or b the height) are the same bytes whichever writer of the same
    // settings writes them, so bands can be made apart and joined (writeTextBand). Only the first band
    // has the header and only the last the footer.
    virtual int bandRows() const { return 0; }
};

}  // namespace pixolune::exporting
