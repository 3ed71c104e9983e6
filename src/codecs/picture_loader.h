// Loading a BMP, JPEG or GIF picture (and a PNG for the callers that ask), recognised by its content and
// never by its name, within the
// decoded-size limit of picture/limits.h. Safe to call from several threads at once.
//
// What is opened never blocks: a regular file is read; a pipe, FIFO or socket (process substitution,
// standard input) is read as a stream until it ends; anything else (a device, a folder) is refused. The
// header is judged from the first bytes before anything more is read, so a stream of zeros or noise is
// refused at once and a dimension bomb before any pixel memory is taken; a stream's first bytes that may
// still become a signature wait for more. Reading and judging take time in proportion to the bytes.
//
// Errors (the detail names the file and the reason):
//   Unreadable   not a BMP, JPEG or GIF picture (or PNG, where asked), or a damaged one: a header that
//                contradicts itself, pixel data cut short or placed past the end, a decoder failure, a
//                decoded size other than the announced one;
//   TooLarge     the header announces more than the limit (the decoder's own buffers counted); refused
//                before any pixel memory is taken;
//   OutOfMemory  the memory for the picture could not be had: "not enough memory for a W × H picture";
//   ReadFailed   the file cannot be opened or read (missing, a folder or device: "not a regular file", no
//                permission, an I/O error, a stream that stays silent or goes on longer than asked);
//   Cancelled    picture/interrupt.h asked to stop (checked while waiting for a stream, between chunks
//                read and inside the decoders' loops).
//
// A PNG, taken only with LoadOptions::png, is otherwise Unreadable as any other file.
//
// Colours: a pixel is the colour stored in the file; alpha is ignored (a transparent GIF pixel shows its
// palette colour, a 32-bit BMP pixel its red, green and blue whatever its alpha), except in a PNG, where it
// is composed onto white (codecs/png_decoder.h); a PNG whose pixel data is damaged part-way has white
// rows below the last whole one. A GIF gives its first
// frame, on its logical screen (codecs/gif_decoder.h). A JPEG's orientation tag is not applied. BMP RLE
// pixels that the stream skips show palette entry 0.
#pragma once

#include <string>
#include <string_view>

#include "picture/picture.h"
#include "picture/result.h"

namespace pixolune {

// What a decoder could tell of the file besides its pixels.
struct LoadReport {
    // The rows the file's data reached; the picture's height unless the data ended early (a JPEG or PNG
    // cut short: the rows from here on are the decoder's fill); −1 when the decoder does not tell.
    int rowsWithData = -1;
    int height = 0;  // the picture's, in the same rows
};

struct LoadOptions {
    // How long a pipe or FIFO may stay silent, and how long it may take in all, before the load gives up
    // with ReadFailed; negative: as long as it takes (an interruption still ends the wait). A window that
    // must not freeze sets both: a writer that trickles a byte now and then is never silent for long.
    int streamIdleMilliseconds = -1;
    int streamMilliseconds = -1;
    // PNG too (the window, the converter and the page all ask for it).
    bool png = false;
    LoadReport* report = nullptr;  // filled in when a picture loads
};

// `path` as bytes (the file system's own name).
Result<Picture> loadPictureFile(const std::string& path, const LoadOptions& options = {});

// The picture from an open descriptor, standard input for example: a regular file from its current
// position, or a stream read until it ends. The descriptor stays open; `name` only goes into error details.
Result<Picture> loadPictureDescriptor(int fd, const std::string& name, const LoadOptions& options = {});

// The same from the bytes of a whole file; `name` only goes into error details.
Result<Picture> loadPictureBytes(std::string_view bytes, const std::string& name = {},
                                 const LoadOptions& options = {});

}  // namespace pixolune
