#include "codecs/gif_decoder.h"

#include <gif_lib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "picture/interrupt.h"

namespace pixolune {
namespace {

constexpr Colour kWhite = 0xFFFFFF;

struct MemoryReader {
    std::string_view file;
    std::size_t at = 0;
};

extern "C" int readFromMemory(GifFileType* gif, GifByteType* to, int wanted) {
    auto* r = static_cast<MemoryReader*>(gif->UserData);
    const std::size_t n = std::min(static_cast<std::size_t>(std::max(wanted, 0)), r->file.size() - r->at);
    std::memcpy(to, r->file.data() + r->at, n);
    r->at += n;
    return static_cast<int>(n);
}

struct CloseGif {
    void operator()(GifFileType* gif) const {
        int error = 0;
        DGifCloseFile(gif, &error);
    }
};
using GifHandle = std::unique_ptr<GifFileType, CloseGif>;

Error unreadable(const char* what, int code) {
    const char* reason = GifErrorString(code);
    return Error{ErrorCode::Unreadable,
                 std::string("the GIF decoder failed ") + what + ": " + (reason ? reason : "unknown error")};
}

// The colours of one frame's indices. `count` is the palette size the file declares even when it has no
// palette (then every index within it is black).
struct Palette {
    std::array<Colour, 256> colours{};
    int count = 0;
    bool present = false;

    Palette(const ColorMapObject* map, int declared) : count(declared), present(map != nullptr) {
        colours.fill(kWhite);
        for (int i = 0; i < 256; ++i) {
            if (i > count || (present && i == count)) continue;  // past the palette: white
            if (!present) {
                colours[static_cast<std::size_t>(i)] = 0;
            } else if (i < map->ColorCount) {
                const GifColorType& c = map->Colors[i];
                colours[static_cast<std::size_t>(i)] = composeColour(c.Red, c.Green, c.Blue);
            }
        }
    }
    Colour operator[](int index) const { return colours[static_cast<std::size_t>(index & 255)]; }
};

// The stored row order of an interlaced frame: each call gives the frame row the next stored row lands on.
class Interlace {
  public:
    explicit Interlace(int height) : height_(height) {}
    // The frame row of the next stored row and how many rows below it show it until they are decoded.
    int next(int* spread) {
        static constexpr int kStart[] = {0, 4, 2, 1};
        static constexpr int kStep[] = {8, 8, 4, 2};
        static constexpr int kSpread[] = {7, 3, 1, 0};
        while (pass_ < 4 && y_ >= height_) {
            ++pass_;
            if (pass_ < 4) y_ = kStart[pass_];
        }
        if (pass_ >= 4) return -1;
        const int row = y_;
        *spread = kSpread[pass_];
        y_ += kStep[pass_];
        return row;
    }

  private:
    int height_;
    int pass_ = 0;
    int y_ = 0;
};

// A file cut short inside its first frame's data: giflib takes nothing of a sub-block it cannot read
// whole, so the last one is shortened to what is there and the data closed, and the rows that came before
// the cut are decoded. Empty when the file needs no mending; Unreadable when the cut leaves no data at all.
Result<std::string> mendedCut(std::string_view b) {
    const auto at8 = [&](std::size_t i) { return static_cast<unsigned char>(b[i]); };
    if (b.size() < 13) return std::string();
    std::size_t at = 13;
    if (at8(10) & 0x80) at += 3u * (2u << (at8(10) & 7));
    while (at < b.size() && at8(at) == 0x21) {  // extensions before the frame
        at += 2;
        while (at < b.size() && at8(at) != 0) at += 1 + at8(at);
        ++at;
    }
    if (at >= b.size() || at8(at) != 0x2C || at + 10 >= b.size()) return std::string();
    const unsigned flags = at8(at + 9);
    at += 10;
    if (flags & 0x80) at += 3u * (2u << (flags & 7));
    at += 1;                                  // the LZW code size
    if (at > b.size()) return std::string();  // giflib refuses the frame
    std::size_t data = 0;
    for (;;) {
        if (at >= b.size()) break;  // ends after a whole sub-block: only the closing block is missing
        const std::size_t n = at8(at);
        if (n == 0) return std::string();  // whole
        if (at + 1 + n > b.size()) break;
        data += n;
        at += 1 + n;
    }
    const std::size_t rest = at < b.size() ? b.size() - at - 1 : 0;
    if (data + rest == 0) return Error{ErrorCode::Unreadable, "GIF picture data cut short"};
    std::string out(b.substr(0, at));
    if (rest > 0) {
        out += static_cast<char>(rest);
        out.append(b.substr(at + 1));
    }
    out += '\0';
    return out;
}

struct FrameControl {
    int transparent = -1;
};

}  // namespace

Result<Picture> decodeGif(const PictureHeader& header, std::string_view file) {
    Result<std::string> mended = mendedCut(file);
    if (!mended) return mended.error();
    if (!mended->empty()) file = *mended;
    MemoryReader reader{file};
    int code = 0;
    GifHandle gif(DGifOpen(&reader, readFromMemory, &code));
    if (!gif) return unreadable("on its header", code);
    const int screenFlagsCount = 2 << (static_cast<unsigned char>(file.size() > 10 ? file[10] : 0) & 7);

    FrameControl control;
    for (;;) {
        if (interruptRequested()) return Error{ErrorCode::Cancelled, "interrupted"};
        GifRecordType type = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType(gif.get(), &type) == GIF_ERROR)
            return unreadable("before its first picture", gif->Error);
        if (type == TERMINATE_RECORD_TYPE) return Error{ErrorCode::Unreadable, "GIF without a picture"};
        if (type == EXTENSION_RECORD_TYPE) {
            int label = 0;
            GifByteType* block = nullptr;
            if (DGifGetExtension(gif.get(), &label, &block) == GIF_ERROR)
                return unreadable("in an extension", gif->Error);
            // The graphic control block of the frame that follows: the last one before it counts.
            if (label == GRAPHICS_EXT_FUNC_CODE && block)
                control.transparent = (block[0] >= 4 && (block[1] & 1)) ? block[4] : -1;
            while (block) {
                if (DGifGetExtensionNext(gif.get(), &block) == GIF_ERROR)
                    return unreadable("in an extension", gif->Error);
            }
            continue;
        }
        if (type != IMAGE_DESC_RECORD_TYPE) return Error{ErrorCode::Unreadable, "GIF block of no known kind"};
        if (DGifGetImageDesc(gif.get()) == GIF_ERROR)
            return unreadable("on its first picture's descriptor", gif->Error);
        break;
    }

    const GifImageDesc& frame = gif->Image;
    const int screenWidth = static_cast<int>(header.width);
    const int screenHeight = static_cast<int>(header.height);
    const ColorMapObject* map = frame.ColorMap ? frame.ColorMap : gif->SColorMap;
    const int declared = frame.ColorMap ? frame.ColorMap->ColorCount : screenFlagsCount;
    const Palette palette(map, declared);
    const int transparent = control.transparent;

    Colour fill = 0;
    const bool fullSize =
        frame.Left == 0 && frame.Top == 0 && frame.Width >= screenWidth && frame.Height >= screenHeight;
    if (!fullSize) {
        if (transparent >= 0)
            fill = palette[transparent];
        else if (gif->SColorMap)
            fill = palette[gif->SBackGroundColor];
    }
    Picture out(screenWidth, screenHeight, fill);

    // The visible part of the frame.
    const int left = frame.Left;
    const int top = frame.Top;
    const int right = std::min(left + frame.Width, screenWidth);  // exclusive
    const int bottom = std::min(top + frame.Height, screenHeight);
    if (left >= screenWidth || top >= screenHeight || frame.Width <= 0 || frame.Height <= 0) return out;

    std::vector<GifPixelType> line(static_cast<std::size_t>(frame.Width));
    Interlace order(frame.Height);
    const auto visibleWidth = static_cast<std::uint64_t>(right - left);
    std::uint64_t wasted = 0;
    int rowsLeftVisible = bottom - top;
    for (int stored = 0; stored < frame.Height && rowsLeftVisible > 0; ++stored) {
        if (interruptRequested()) return Error{ErrorCode::Cancelled, "interrupted"};
        int spread = 0;
        const int frameRow = frame.Interlace ? order.next(&spread) : stored;
        const int y = top + frameRow;
        const bool visible = y < screenHeight;
        wasted += static_cast<std::uint64_t>(frame.Width) - (visible ? visibleWidth : 0);
        if (wasted > kGifOffScreenBudget) break;
        // A damaged or short stream keeps what came before it.
        if (DGifGetLine(gif.get(), line.data(), frame.Width) == GIF_ERROR) break;
        if (!visible) continue;
        --rowsLeftVisible;
        std::uint32_t* to = out.row(y);
        for (int x = left; x < right; ++x)
            to[x] = palette[line[static_cast<std::size_t>(x - left)]] | Picture::kOpaque;
        if (frame.Interlace && transparent < 0)
            for (int below = y + 1; below <= std::min(y + spread, bottom - 1); ++below)
                std::copy(to + left, to + right, out.row(below) + left);
    }
    return out;
}

}  // namespace pixolune
