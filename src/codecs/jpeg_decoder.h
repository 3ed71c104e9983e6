// Decoding a JPEG with libjpeg-turbo straight into the rows of a picture: its red, green, blue, 0xFF bytes
// are the picture's own word layout, so there is one pixel buffer and no conversion pass (grey rows are
// widened, CMYK ones converted in place).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "picture/picture.h"
#include "picture/result.h"

namespace pixolune {

// More scans than this is a decoder bomb (a real progressive file has about ten): refused as it is read.
inline constexpr int kMaxJpegScans = 500;

// Decodes the whole JPEG file `file` (YCbCr, RGB, grey, CMYK or YCCK; baseline, progressive or
// arithmetic-coded). A CMYK pixel is Adobe's inverted inks: red = K × C / 255, and so on, in integers.
// Errors: TooLarge when the picture and the decoder's own coefficient buffers (a file of several scans)
// would take more than the decoded-size limit of picture/limits.h, refused before any pixel memory is
// taken; Unreadable with libjpeg's reason when decoding fails, for another colour space, or after
// kMaxJpegScans scans; Cancelled when picture/interrupt.h asks (checked between rows, and between rows
// of blocks while a file of several scans is taken in). A file cut short decodes with what libjpeg makes
// of the missing data; every pixel is written either way. `rowsWithData`, when given, gets
// JpegDecoder::rowsWithData().
Result<Picture> decodeJpeg(std::string_view file, int* rowsWithData = nullptr);

struct JpegDecoderState;

// The same decoding in two steps, for a caller that places the picture itself and follows its rows while
// they are decoded (the converter runs its operations a few rows behind the decoder): open() reads the
// header, decodeInto() the rows. decodeJpeg is open() and decodeInto() on a picture of its own.
class JpegDecoder {
  public:
    // Called after each group of finished rows with the number of rows written so far (increasing, the last
    // call with height()); rows below that count are never written again. Returning false stops decoding.
    using RowHook = std::function<bool(int rowsDone)>;

    // Reads the header of `file`, whose bytes must outlive the decoder. The errors of decodeJpeg (TooLarge,
    // an unreadable header and an unsupported colour space are known here already).
    static Result<JpegDecoder> open(std::string_view file);

    // The same for a file read while it is decoded, so that reading overlaps decoding and the file is never
    // held whole: `head` is what has been read of it already, and the rest follows from `fd`'s position,
    // `readBytes` at a time. The decoder owns `fd` from here on, whatever the outcome, and closes it. The
    // pixels are those of open() on the whole file; a file that ends early decodes as one cut short, and a
    // read error fails decodeInto with ReadFailed.
    static Result<JpegDecoder> open(std::string_view head, int fd, std::size_t readBytes = 64 * 1024);

    JpegDecoder(JpegDecoder&&) noexcept;
    JpegDecoder& operator=(JpegDecoder&&) noexcept;
    ~JpegDecoder();

    // The size of the decoded picture: the JPEG's own, or after scaleDown the scaled one.
    int width() const;
    int height() const;
    // After decodeInto: the rows the file's data reached, height() when it did not end early (the rows
    // below are the decoder's fill).
    int rowsWithData() const;

    // Decodes at 1/denominator (1, 2, 4 or 8) of the size each way, ceil(W / denominator) ×
    // ceil(H / denominator), libjpeg scaling in its inverse transform: about twice as fast at 1/8, but
    // approximate: not the pixels of a full decode made smaller. Before decodeInto or decodeRows;
    // InvalidArgument for another denominator or once decoding has begun.
    Status scaleDown(int denominator);

    // Decodes every row into `picture`, which must be width() × height() (made with Picture::Uninitialized
    // if the caller likes: every pixel is written, a file cut short included). Unreadable with libjpeg's
    // reason when decoding fails, possibly after the last row (the end of the file is checked too); then
    // the rows already reported are written, the rest not. Cancelled when the hook said stop;
    // InvalidArgument for a picture of another size. Once per decoder.
    Status decodeInto(Picture& picture, const RowHook& hook = {});

    // Given each decoded row in turn, top to bottom (width() words, valid only during the call); the
    // decoder keeps a band of a few rows only, so a caller that reduces the rows never holds the picture.
    // Returning false stops decoding (Cancelled). The errors of decodeInto; once per decoder.
    using EachRow = std::function<bool(const std::uint32_t* row)>;
    Status decodeRows(const EachRow& each);

    // Rows handed to libjpeg at a time: after the hook of decodeRing hears of `rowsDone`, the decoder may
    // write rows up to rowsDone + kRowsPerRead.
    static constexpr int kRowsPerRead = 16;

    // Decodes into a ring of `ringRows` rows of width() words (at least kRowsPerRead), row y at ring row
    // y % ringRows, so that another thread can read the rows while the next ones are decoded: the hook
    // hears of each group of finished rows as decodeInto's does, and when it returns, ring rows from
    // rowsDone to rowsDone + kRowsPerRead (exclusive, around the ring) are written next. The errors of
    // decodeInto (InvalidArgument for a ring too short); once per decoder.
    Status decodeRing(std::uint32_t* ring, int ringRows, const RowHook& hook);

  private:
    explicit JpegDecoder(std::unique_ptr<JpegDecoderState> state);
    Status decodeBand(std::uint32_t* firstRow, int bandRows, const RowHook& hook);
    static Result<JpegDecoder> openState(std::unique_ptr<JpegDecoderState> state, std::string_view head);
    std::unique_ptr<JpegDecoderState> state_;  // at a fixed address: libjpeg points into it
};

}  // namespace pixolune
