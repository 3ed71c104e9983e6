// art_quality: writes the shape-matched art of pictures to files, for bench/art_quality.sh to draw and
// score with the art-score yardstick beside the peers' art. Not a test: it judges how art looks.
//
//   art_quality [--form ansi|txt|html] [--colors 24bit|256|16|none] [--symbols SET] [--dither D]
//               [--background light|dark] [--columns N] [--half] [--tune NAME=VALUE]...
//               [--pipeline WORKERS --source-size WxH [--converter]] INPUT OUTPUT
//
// --half writes today's half-block terminal art (no symbol set); --tune varies image_ops::MatchTuning; an
// OUTPUT ending in .png gets the art drawn with the glyph atlas instead. --pipeline times what the converter
// does with a JPEG of that size: the picture resized as it is decoded, then the art made in bands by
// WORKERS threads (bench/shape_speed.sh holds it against djpeg); with --converter, the converter's own
// conversion with its stages overlapped.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "cli/band_export.h"
#include "cli/convert.h"
#include "cli/staged_conversion.h"
#include "codecs/picture_loader.h"
#include "export/art_drawing.h"
#include "export/export_driver.h"
#include "export/shape_art.h"
#include "export/shape_writer.h"
#include "image_ops/resize.h"

using namespace pixolune;

namespace {

[[noreturn]] void usage(const std::string& why) {
    std::fprintf(stderr, "art_quality: %s\n", why.c_str());
    std::exit(2);
}

}  // namespace

int main(int argc, char** argv) {
    exporting::ExportSettings s;
    s.saveMode = exporting::ExportMode::Terminal;
    s.encoding = exporting::TextEncoding::Utf8;
    s.lineEnd = exporting::LineEnd::Lf;
    s.symbols = image_ops::findSymbolSet("all");
    std::vector<std::string> tunes;
    int columns = 80;
    int workers = 0, sourceWidth = 0, sourceHeight = 0;
    bool converter = false;
    bool half = false;
    std::string input, output;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const auto value = [&]() -> std::string {
            if (i + 1 >= argc) usage(a + " needs a value");
            return argv[++i];
        };
        if (a == "--form") {
            const std::string v = value();
            s.saveMode = v == "txt"    ? exporting::ExportMode::Text
                         : v == "html" ? exporting::ExportMode::StandardHtml
                                       : exporting::ExportMode::Terminal;
        } else if (a == "--colors") {
            const std::string v = value();
            s.colours = v == "256"    ? exporting::TerminalColours::Palette256
                        : v == "16"   ? exporting::TerminalColours::Basic16
                        : v == "none" ? exporting::TerminalColours::None
                                      : exporting::TerminalColours::TrueColour;
        } else if (a == "--symbols") {
            s.symbols = image_ops::findSymbolSet(value());
            if (!s.symbols) usage("no such symbol set; the sets: " + image_ops::symbolSetNames());
        } else if (a == "--dither") {
            const std::string v = value();
            s.dither = v == "diffusion" ? image_ops::Dither::Diffusion
                       : v == "ordered" ? image_ops::Dither::Ordered
                                        : image_ops::Dither::None;
        } else if (a == "--background") {
            s.background = value() == "dark" ? image_ops::Background::Dark : image_ops::Background::Light;
        } else if (a == "--columns") {
            columns = std::atoi(value().c_str());
        } else if (a == "--pipeline") {
            workers = std::atoi(value().c_str());
        } else if (a == "--converter") {
            converter = true;
        } else if (a == "--source-size") {
            const std::string v = value();
            sourceWidth = std::atoi(v.c_str());
            sourceHeight = std::atoi(v.c_str() + v.find('x') + 1);
        } else if (a == "--half") {
            half = true;
        } else if (a == "--tune") {
            tunes.push_back(value());
        } else if (input.empty()) {
            input = a;
        } else {
            output = a;
        }
    }
    if (output.empty()) usage("give an input picture and an output file");
    image_ops::MatchTuning tuning = image_ops::defaultTuning(exporting::shapeMatchSettings(s).colours);
    // The tuning by name: a float or a whole number.
    struct Knob {
        const char* name;
        float image_ops::MatchTuning::*real;
        int image_ops::MatchTuning::*whole;
    };
    const Knob knobs[] = {
        {"chroma", &image_ops::MatchTuning::chroma, nullptr},
        {"shortlist", nullptr, &image_ops::MatchTuning::shortlist},
        {"candidates", nullptr, &image_ops::MatchTuning::candidates},
        {"blockWidth", nullptr, &image_ops::MatchTuning::blockWidth},
        {"blockHeight", nullptr, &image_ops::MatchTuning::blockHeight},
        {"toneWeight", &image_ops::MatchTuning::toneWeight, nullptr},
        {"gradientWeight", &image_ops::MatchTuning::gradientWeight, nullptr},
        {"inkScale", &image_ops::MatchTuning::inkScale, nullptr},
        {"orderedSpread", &image_ops::MatchTuning::orderedSpread, nullptr},
        {"diffusion", &image_ops::MatchTuning::diffusion, nullptr},
        {"windowed", nullptr, &image_ops::MatchTuning::windowed},
    };
    for (const std::string& v : tunes) {
        const std::size_t eq = v.find('=');
        const std::string name = v.substr(0, eq);
        const float x = eq == std::string::npos ? 0 : std::strtof(v.c_str() + eq + 1, nullptr);
        const Knob* knob = nullptr;
        for (const Knob& k : knobs)
            if (name == k.name) knob = &k;
        if (!knob) usage("no such tuning " + name);
        if (knob->real)
            tuning.*(knob->real) = x;
        else
            tuning.*(knob->whole) = static_cast<int>(x);
    }
    if (workers > 0 && converter) {
        // The converter's own conversion, its stages overlapped, with the symbols set in its settings.
        const auto start = std::chrono::steady_clock::now();
        cli::Config config;
        config.exportSettings = s;
        config.finalKind = ImageKind::Colour;
        if (columns > 0) config.size.exact = image_ops::shapeArtPixels(sourceWidth, sourceHeight, columns, 0);
        StringSink out;
        cli::RunSettings run;
        run.stages = cli::Stages::Overlapped;
        run.exportWorkers = workers;
        if (Status st = cli::convertFile(config, input, out, run); !st) usage(st.error().detail);
        const auto end = std::chrono::steady_clock::now();
        std::ofstream(output, std::ios::binary)
            .write(out.bytes.data(), static_cast<std::streamsize>(out.bytes.size()));
        std::fprintf(stderr, "%s: %.1f ms (the converter's stages)\n", output.c_str(),
                     std::chrono::duration<double, std::milli>(end - start).count());
        return 0;
    }
    if (workers > 0) {
        // The converter's path: streamed resize, then bands. Timed from the start to the last byte.
        const auto start = std::chrono::steady_clock::now();
        // --columns 0: the art of the picture at its own size.
        cli::SizeRequest request;
        request.exact = image_ops::shapeArtPixels(sourceWidth, sourceHeight, columns, 0);
        Result<Picture> picture =
            columns > 0 ? cli::loadResized(input, request, s) : cli::loadInput(input, nullptr);
        if (!picture) usage(picture.error().detail);
        const auto loaded = std::chrono::steady_clock::now();
        StringSink out;
        const bool bands = (*exporting::makeExportWriter(s))->bandRows() > 0;
        if (Status st = bands ? cli::exportInBands(*picture, s, out, workers, {})
                              : exporting::exportPicture(*picture, s, out);
            !st)
            usage(st.error().detail);
        const auto end = std::chrono::steady_clock::now();
        std::ofstream(output, std::ios::binary)
            .write(out.bytes.data(), static_cast<std::streamsize>(out.bytes.size()));
        std::fprintf(stderr, "%s: %.1f ms (load and resize %.1f, art %.1f)\n", output.c_str(),
                     std::chrono::duration<double, std::milli>(end - start).count(),
                     std::chrono::duration<double, std::milli>(loaded - start).count(),
                     std::chrono::duration<double, std::milli>(end - loaded).count());
        return 0;
    }
    LoadOptions options;
    options.png = true;
    Result<Picture> loaded = loadPictureFile(input, options);
    if (!loaded) usage(loaded.error().detail);
    const auto start = std::chrono::steady_clock::now();
    Picture picture;
    if (half) {
        s.symbols = nullptr;
        const std::int64_t w = columns;
        const std::int64_t h = std::max<std::int64_t>(
            1, (loaded->height() * w * 2 + loaded->width() * 2 / 2) / (loaded->width() * 2));
        picture = image_ops::resizePicture(*loaded, static_cast<int>(w), static_cast<int>(h));
    } else {
        Result<Picture> resized = exporting::shapeArtPicture(*loaded, columns);
        if (!resized) usage(resized.error().detail);
        picture = std::move(*resized);
    }
    Result<std::unique_ptr<exporting::Writer>> writer = exporting::makeExportWriter(s);
    if (!writer) usage(writer.error().detail);
    if (s.symbols) {
        // The tuning reaches the matcher through a writer of its own.
        exporting::ShapeSettings shape;
        shape.form = s.saveMode == exporting::ExportMode::Terminal ? exporting::ShapeForm::Terminal
                     : s.saveMode == exporting::ExportMode::Text   ? exporting::ShapeForm::Text
                                                                   : exporting::ShapeForm::Page;
        shape.match = exporting::shapeMatchSettings(s);
        shape.match.tuning = tuning;
        *writer = std::make_unique<exporting::ShapeWriter>(shape);
    }
    StringSink out;
    if (output.size() > 4 && output.substr(output.size() - 4) == ".png") {
        // The art drawn with the atlas, as -f png makes it (default tuning).
        if (Status st = exporting::exportArtPng(picture, s, out); !st) usage(st.error().detail);
    } else {
        exporting::TextSink sink(out, s.encoding, s.lineEnd);
        if (Status st = exporting::writeTextExport(picture, **writer, sink); !st) usage(st.error().detail);
    }
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    std::ofstream(output, std::ios::binary)
        .write(out.bytes.data(), static_cast<std::streamsize>(out.bytes.size()));
    std::fprintf(stderr, "%s: %.1f ms\n", output.c_str(), ms);
    return 0;
}
