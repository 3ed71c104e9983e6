// The bad-input corpus written by scripts/make-bad-inputs: its manifest, and the judgement of what a front
// end made of each file (a loaded picture, or a refusal) against the outcome the manifest expects.
#pragma once

#include <QString>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "picture/picture.h"

namespace pixolune::reliability {

enum class Expect { Load, Near, Unreadable, TooLarge, Damaged, Partial };

struct CorpusEntry {
    std::string name;  // UTF-8 file name inside the corpus folder
    Expect expect = Expect::Unreadable;
    int width = 0;
    int height = 0;
    std::string check;  // see the generator: a pixel hash, sample points, colours, or the whole file's name

    bool mustBeRefused() const { return expect == Expect::Unreadable || expect == Expect::TooLarge; }
    bool mayBeRefused() const {
        return mustBeRefused() || expect == Expect::Damaged || expect == Expect::Partial;
    }
    bool isBomb() const { return expect == Expect::TooLarge || name.find("bomb") != std::string::npos; }
};

class Corpus {
  public:
    // The corpus the build wrote (PIXOLUNE_CORPUS_DIR), read once.
    static const Corpus& built();
    explicit Corpus(QString folder);

    const QString& folder() const { return folder_; }
    QString path(const CorpusEntry& e) const;
    const std::vector<CorpusEntry>& entries() const { return entries_; }
    const CorpusEntry* find(const std::string& name) const;

    // "" when `picture` is what the entry allows a front end to show for the file; else what is wrong.
    // A partial entry is judged against the picture of its whole file, loaded here once.
    std::string judgeLoaded(const CorpusEntry& e, const Picture& picture) const;

  private:
    QString folder_;
    std::vector<CorpusEntry> entries_;
    std::map<std::string, std::size_t> byName_;
    mutable std::map<std::string, Picture> wholes_;
};

// SHA-256 of the red, green and blue bytes of every pixel, top row first (the manifest's pixel hash).
std::string pixelHash(const Picture& p);

// A 24-bit bottom-up BMP as our writer makes it, back to pixels; nullopt when it is not one.
std::optional<Picture> parseBmp24(const std::string& bytes);

std::string readFileBytes(const QString& path);

// A picture of the corpus's heavy/ folder (long or large to decode whole), by name; it may be missing
// where the corpus could not be written.
std::string heavyInput(const std::string& name);

}  // namespace pixolune::reliability
