// The interface the export driver walks a picture through: a header before the first row, the pixels of
// every row, a footer after the last row. The row end (the sink's line end) belongs to the driver, not the
// writer, unless the writer ends its lines itself.
#pragma once

#include <cstdint>

#include "export/text_sink.h"
#include "platform/picture.h"
#include "version.h"

namespace pixolune::exporting {

class Writer {
  public:
    virtual ~Writer() = default;

    virtual void header(TextSink& sink) = 0;
    // The pixels x = 0 .. width − 1 of row y as packed words (the top byte is ignored).
    virtual void row(TextSink& sink, int y, const std::uint32_t* words, int width) = 0;
    virtual void footer(TextSink& sink) = 0;

    // True for a writer whose lines are not one per row (two rows to a line of terminal cells): it ends
    // its lines itself and the driver ends none.
    virtual bool endsOwnLines() const { return false; }
};

}  // namespace pixolune::exporting
