/*
 * Parses a tab-separated manifest into entries and judges a decoded picture against the outcome
 * its entry expects. That outcome decides how the entry's check text is read: as a hash, sample
 * points, a colour list or the name of another entry. For a partial file the other entry's picture
 * is loaded and cached as the reference. An unknown outcome, a wrong column count or an empty
 * manifest aborts the process, while a wrong picture comes back as text, with "" for a match. The
 * bitmap parser and the pixel hash use the same top-row-first view of a picture.
 */
#include "corpus.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <sstream>

#include "desktop/local_files.h"

namespace pixolune::reliability {
namespace {

Expect expectOf(const std::string& word) {
    static const std::map<std::string, Expect> words{
        {"load", Expect::Load},         {"near", Expect::Near},       {"unreadable", Expect::Unreadable},
        {"toolarge", Expect::TooLarge}, {"damaged", Expect::Damaged}, {"partial", Expect::Partial}};
    const auto it = words.find(word);
    if (it == words.end()) {
        std::fprintf(stderr, "corpus manifest: unknown outcome '%s'\n", word.c_str());
        std::abort();
    }
    return it->second;
}

std::vector<std::string> split(const std::string& s, char by) {
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(s);
    while (std::getline(in, part, by)) parts.push_back(part);
    // getline yields nothing after a trailing separator, so the empty last field is added here:
    // "a," gives "a" and "". This lets a manifest line with an empty check column still count five
    // fields. An empty string gives no parts at all.
    if (!s.empty() && s.back() == by) parts.emplace_back();
    return parts;
}

Colour colourOf(const std::string& hex) {
    // Takes the low 24 bits as red, green, blue: "FF8000" becomes 255, 128, 0. stoul throws when
    // the text does not start with a number.
    const unsigned long v = std::stoul(hex, nullptr, 16);
    return composeColour(static_cast<int>((v >> 16) & 255), static_cast<int>((v >> 8) & 255),
                         static_cast<int>(v & 255));
}

std::string hexOf(Colour c) {
    const Rgb v = splitColour(c);
    char b[8];
    std::snprintf(b, sizeof b, "%02X%02X%02X", v.red, v.green, v.blue);
    return b;
}

std::string sizeText(int w, int h) { return std::to_string(w) + " x " + std::to_string(h); }

}  // namespace

std::string heavyInput(const std::string& name) {
    return std::string(PIXOLUNE_CORPUS_DIR) + "/heavy/" + name;
}

const Corpus& Corpus::built() {
    static const Corpus corpus(QString::fromUtf8(PIXOLUNE_CORPUS_DIR));
    return corpus;
}

Corpus::Corpus(QString folder) : folder_(std::move(folder)) {
    // A manifest that cannot be opened reads as an empty string, so it ends at the empty-entries
    // check below.
    const std::string text = readFileBytes(QDir(folder_).filePath(QStringLiteral("MANIFEST.tsv")));
    for (const std::string& line : split(text, '\n')) {
        if (line.empty() || line[0] == '#') continue;
        const std::vector<std::string> f = split(line, '\t');
        if (f.size() != 5) {
            std::fprintf(stderr, "corpus manifest: bad line '%s'\n", line.c_str());
            std::abort();
        }
        CorpusEntry e{f[0], expectOf(f[1]), std::stoi(f[2]), std::stoi(f[3]), f[4]};
        // The index is taken before push_back, so it is the place the entry is about to get. An
        // index survives the vector's reallocations, where a pointer would not. When a name occurs
        // twice, find gives the later entry, though both stay in entries_.
        byName_[e.name] = entries_.size();
        entries_.push_back(std::move(e));
    }
    if (entries_.empty()) {
        std::fprintf(stderr, "corpus manifest missing or empty in %s\n", folder_.toLocal8Bit().constData());
        std::abort();
    }
}

QString Corpus::path(const CorpusEntry& e) const {
    return QDir(folder_).filePath(QString::fromStdString(e.name));
}

const CorpusEntry* Corpus::find(const std::string& name) const {
    const auto it = byName_.find(name);
    return it == byName_.end() ? nullptr : &entries_[it->second];
}

std::string Corpus::judgeLoaded(const CorpusEntry& e, const Picture& p) const {
    int w = e.width;
    int h = e.height;
    const Picture* whole = nullptr;
    // A partial entry takes its expected size from the whole picture, so that picture must be at
    // hand before the size check.
    if (e.expect == Expect::Partial) {
        auto it = wholes_.find(e.check);
        if (it == wholes_.end()) {
            const CorpusEntry* w0 = find(e.check);
            if (!w0) return "no whole file " + e.check + " in the manifest";
            Result<Picture> loaded = loadPictureFile(path(*w0));
            if (!loaded) return "the whole file " + e.check + " does not load: " + loaded.error().detail;
            // Map nodes do not move, so the pointer taken below stays valid as more wholes are
            // added. A failed load returns earlier and is not cached. This write happens in a
            // const method without a lock, so calls on one Corpus must not overlap.
            it = wholes_.emplace(e.check, std::move(*loaded)).first;
        }
        whole = &it->second;
        w = whole->width();
        h = whole->height();  // e.height has another meaning here
    }
    // Tested before the size, so a file that had to be refused is reported as such whatever its
    // dimensions.
    if (e.mustBeRefused()) return "loaded as " + sizeText(p.width(), p.height()) + " but must be refused";
    if (p.width() != w || p.height() != h)
        return "loaded as " + sizeText(p.width(), p.height()) + ", expected " + sizeText(w, h);

    switch (e.expect) {
        case Expect::Load: {
            const std::string got = pixelHash(p);
            return got == e.check ? "" : "pixels differ (hash " + got + ")";
        }
        case Expect::Near:
            // Samples are split by ';' and each holds x, y, colour and tolerance. "3,2,FF0000,8"
            // accepts red from 247 to 255 and green and blue up to 8 at column 3, row 2.
            for (const std::string& s : split(e.check, ';')) {
                const std::vector<std::string> f = split(s, ',');
                const int x = std::stoi(f[0]);
                const int y = std::stoi(f[1]);
                const Rgb want = splitColour(colourOf(f[2]));
                const int tolerance = std::stoi(f[3]);
                const Rgb got = splitColour(p.at(x, y));
                if (std::abs(got.red - want.red) > tolerance ||
                    std::abs(got.green - want.green) > tolerance ||
                    std::abs(got.blue - want.blue) > tolerance)
                    return "pixel " + std::to_string(x) + "," + std::to_string(y) + " is " +
                           hexOf(p.at(x, y)) + ", expected " + f[2] + " within " + f[3];
            }
            return "";
        case Expect::Damaged: {
            // With "*" the matching size is enough and any pixels pass.
            if (e.check == "*") return "";
            std::set<Colour> allowed;
            for (const std::string& c : split(e.check, ',')) allowed.insert(colourOf(c));
            for (int y = 0; y < p.height(); ++y)
                for (int x = 0; x < p.width(); ++x)
                    if (!allowed.count(p.at(x, y)))
                        return "pixel " + std::to_string(x) + "," + std::to_string(y) + " is " +
                               hexOf(p.at(x, y)) + ", a colour the file does not hold";
            return "";
        }
        case Expect::Partial:
            // The manifest's height is how many rows above a pixel may have been copied down to it.
            for (int y = 0; y < p.height(); ++y)
                for (int x = 0; x < p.width(); ++x) {
                    bool fromFile = p.at(x, y) == 0;
                    // With e.height 2 and y 1, rows 1 and 0 of the whole picture are tried, as up
                    // <= y stops at the top edge. The size check above keeps these reads inside
                    // the whole picture.
                    for (int up = 0; up <= e.height && up <= y && !fromFile; ++up)
                        fromFile = p.at(x, y) == whole->at(x, y - up);
                    if (!fromFile)
                        return "pixel " + std::to_string(x) + "," + std::to_string(y) + " is " +
                               hexOf(p.at(x, y)) + ", neither black nor the whole file's " +
                               hexOf(whole->at(x, y)) + " or one above";
                }
            return "";
        // Both outcomes have already returned at the mustBeRefused test.
        case Expect::Unreadable:
        case Expect::TooLarge:
            break;
    }
    return "";
}

std::string pixelHash(const Picture& p) {
    QCryptographicHash hash(QCryptographicHash::Sha256);
    std::string row;
    for (int y = 0; y < p.height(); ++y) {
        row.clear();
        for (int x = 0; x < p.width(); ++x) {
            const Rgb c = splitColour(p.at(x, y));
            row.push_back(static_cast<char>(c.red));
            row.push_back(static_cast<char>(c.green));
            row.push_back(static_cast<char>(c.blue));
        }
        // Only pixel bytes are hashed, not the dimensions, so the size has to be compared
        // separately, as judgeLoaded does first.
        hash.addData(QByteArrayView(row.data(), static_cast<qsizetype>(row.size())));
    }
    // toHex gives lower-case digits, and the manifest's hash is compared exactly.
    return hash.result().toHex().toStdString();
}

std::optional<Picture> parseBmp24(const std::string& b) {
    auto u32 = [&](std::size_t at) {
        return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at])) |
               static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8 |
               static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 2])) << 16 |
               static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 3])) << 24;
    };
    // The length test comes first, so the header reads that follow stay inside the string.
    if (b.size() < 54 || b[0] != 'B' || b[1] != 'M' || u32(10) != 54 || u32(14) != 40) return std::nullopt;
    const auto w = static_cast<int>(u32(18));
    const auto h = static_cast<int>(u32(22));
    // Rows are padded to a multiple of four bytes: width 13 needs 39 bytes and takes 40.
    const std::size_t rowBytes = (static_cast<std::size_t>(w) * 3 + 3) / 4 * 4;
    // The length must match exactly: 13 x 7 needs 54 + 40 * 7 = 334 bytes. A negative height,
    // which marks a top-down bitmap, is rejected.
    if (w <= 0 || h <= 0 || b.size() != 54 + rowBytes * static_cast<std::size_t>(h) || u32(2) != b.size())
        return std::nullopt;
    Picture p(w, h);
    for (int y = 0; y < h; ++y) {
        // The file stores the bottom row first, so y = 0 reads the last stored row.
        const char* row = b.data() + 54 + rowBytes * static_cast<std::size_t>(h - 1 - y);
        for (int x = 0; x < w; ++x) {
            const auto* px = reinterpret_cast<const unsigned char*>(row + 3 * x);
            // Pixels are stored as blue, green, red.
            p.set(x, y, composeColour(px[2], px[1], px[0]));
        }
    }
    return p;
}

std::string readFileBytes(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    const QByteArray b = f.readAll();
    // The explicit length keeps zero bytes inside the data.
    return std::string(b.constData(), static_cast<std::size_t>(b.size()));
}

}  // namespace pixolune::reliability
