#include "codecs/png_writer.h"

#include <png.h>

#include <vector>

namespace pixolune {
namespace {

// Plain C data only, as everything the steps touch between the setjmp and a longjmp back to it.
struct Writer {
    png_structp png;
    png_infop info;
    ByteSink* sink;
    bool sinkFailed;
};

extern "C" {

static void writeToSink(png_structp png, png_bytep data, png_size_t n) {
    auto* w = static_cast<Writer*>(png_get_io_ptr(png));
    if (!w->sink->write(reinterpret_cast<const char*>(data), n)) {
        w->sinkFailed = true;
        png_error(png, "the output could not be written");
    }
}

static void flushNothing(png_structp) {}

static void jumpBack(png_structp png, png_const_charp) { png_longjmp(png, 1); }

static void ignoreWarning(png_structp, png_const_charp) {}

}  // extern "C"

// Runs libpng under a setjmp of its own; `row` is the caller's buffer, so nothing with a destructor lives
// in this frame.
bool writeStep(Writer* w, const Picture* picture, png_bytep row) {
    if (setjmp(png_jmpbuf(w->png))) return false;
    png_set_write_fn(w->png, w, writeToSink, flushNothing);
    png_set_IHDR(w->png, w->info, static_cast<png_uint_32>(picture->width()),
                 static_cast<png_uint_32>(picture->height()), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(w->png, w->info);
    for (int y = 0; y < picture->height(); ++y) {
        const std::uint32_t* words = picture->row(y);
        for (int x = 0; x < picture->width(); ++x) {
            row[3 * x] = static_cast<png_byte>(words[x] & 255u);
            row[3 * x + 1] = static_cast<png_byte>((words[x] >> 8) & 255u);
            row[3 * x + 2] = static_cast<png_byte>((words[x] >> 16) & 255u);
        }
        png_write_row(w->png, row);
    }
    png_write_end(w->png, w->info);
    return true;
}

}  // namespace

bool writePng(const Picture& picture, ByteSink& sink) {
    if (picture.isNull()) return false;
    Writer w{nullptr, nullptr, &sink, false};
    w.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &w, jumpBack, ignoreWarning);
    if (!w.png) return false;
    w.info = png_create_info_struct(w.png);
    std::vector<png_byte> row(static_cast<std::size_t>(picture.width()) * 3);
    const bool done = w.info && writeStep(&w, &picture, row.data());
    png_destroy_write_struct(&w.png, &w.info);
    return done && !w.sinkFailed;
}

}  // namespace pixolune
