// The interface the export driver walks a picture through: a header before the first row, the pixels of
// every row, a footer after the last row. The row end (CR LF) belongs to the driver, not the writer.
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
};

}  // namespace pixolune::exporting
