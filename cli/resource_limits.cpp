#include "cli/resource_limits.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "cli/convert.h"
#include "cli/sizing.h"
#include "codecs/picture_probe.h"
#include "codecs/png_decoder.h"
#include "picture/interrupt.h"
#include "picture/limits.h"

namespace pixolune::cli {
namespace {

constexpr std::chrono::milliseconds kWaitSlice{100};
// Descriptors kept free for the program itself (libraries that open a file now and then, the loader's
// decoders).
constexpr long kReservedDescriptors = 16;
// The most of a file read for its header; the loader reads a longer header itself.
constexpr std::size_t kHeadBytes = 1 << 20;

std::optional<std::uint64_t> readNumberFile(const std::string& path) {
    std::ifstream in(path);
    std::string text;
    if (!(in >> text) || text == "max") return std::nullopt;
    std::uint64_t v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return v;
}

std::optional<std::uint64_t> readLimitFile(const std::string& path) {
    const std::optional<std::uint64_t> v = readNumberFile(path);
    // cgroup v1 says "no limit" with the largest page-aligned value.
    if (!v || *v >= (std::uint64_t{1} << 62)) return std::nullopt;
    return v;
}

std::string readText(const std::string& path) {
    std::ifstream in(path);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Bytes of address space this process has mapped (the first field of /proc/self/statm, in pages).
std::uint64_t mappedBytes() {
    std::ifstream in("/proc/self/statm");
    std::uint64_t pages = 0;
    if (!(in >> pages)) return 0;
    return pages * static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
}

// The most memory the steps hold at once beyond the decoding, for a picture that starts as w × h: a crop
// keeps the old picture while it copies the region; a turn, a mirror or a resize writes a scratch picture
// of the new size and then resizes the view to it.
std::uint64_t stepBytes(const Config& config, std::uint64_t w, std::uint64_t h) {
    std::uint64_t peak = 0;
    const auto bytes = [](std::uint64_t a, std::uint64_t b) { return a * b * kBytesPerDecodedPixel; };
    if (config.size.any()) {
        // Resized while it is read: the whole picture and the resized one.
        const Result<image_ops::PixelSize> size =
            resizedSize(config.size, config.exportSettings, static_cast<int>(w), static_cast<int>(h));
        if (!size) return 0;  // refused before anything is allocated
        peak = bytes(w, h) +
               bytes(static_cast<std::uint64_t>(size->width), static_cast<std::uint64_t>(size->height));
        w = static_cast<std::uint64_t>(size->width);
        h = static_cast<std::uint64_t>(size->height);
    }
    for (const Step& step : config.steps) {
        const document::Step s = documentStep(step);
        const image_ops::PixelSize next = image_ops::resultSize(
            *s.op, s.argument, {static_cast<std::int64_t>(w), static_cast<std::int64_t>(h)});
        const auto nw = static_cast<std::uint64_t>(next.width);
        const auto nh = static_cast<std::uint64_t>(next.height);
        if (s.op->geometric())
            peak = std::max(peak, bytes(w, h) + 2 * bytes(nw, nh));  // the scratch and the view's copy
        else if (std::holds_alternative<CropStep>(step))
            peak = std::max(peak, bytes(w, h) + bytes(nw, nh));  // the region beside the picture
        w = nw;
        h = nh;
    }
    return peak;
}

}  // namespace

std::optional<std::uint64_t> cgroupMemoryRoom(std::string_view procCgroup, const std::string& mount) {
    std::optional<std::uint64_t> smallest;
    const auto consider = [&](const std::string& folder, const char* limitFile, const char* usageFile) {
        const std::optional<std::uint64_t> limit = readLimitFile(folder + limitFile);
        if (!limit) return;
        const std::uint64_t used = readNumberFile(folder + usageFile).value_or(0);
        const std::uint64_t room = *limit > used ? *limit - used : 0;
        if (!smallest || room < *smallest) smallest = room;
    };
    // Lines are "ID:CONTROLLERS:PATH"; v2's has no controllers, v1's memory line names "memory".
    std::istringstream lines{std::string(procCgroup)};
    for (std::string line; std::getline(lines, line);) {
        const std::size_t a = line.find(':');
        const std::size_t b = a == std::string::npos ? a : line.find(':', a + 1);
        if (b == std::string::npos) continue;
        const std::string controllers = line.substr(a + 1, b - a - 1);
        std::string group = line.substr(b + 1);
        std::string base;
        const char* limitFile = nullptr;
        const char* usageFile = nullptr;
        if (controllers.empty()) {
            base = mount;
            limitFile = "memory.max";
            usageFile = "memory.current";
        } else if (("," + controllers + ",").find(",memory,") != std::string::npos) {
            base = mount + "/memory";
            limitFile = "memory.limit_in_bytes";
            usageFile = "memory.usage_in_bytes";
        } else {
            continue;
        }
        // Every group up to the root limits what is below it. In a container the group's path may lie
        // outside the mount, which then shows the container's own group at its root.
        for (;;) {
            consider(base + group + (group.ends_with('/') ? "" : "/"), limitFile, usageFile);
            if (group.empty() || group == "/") break;
            const std::size_t slash = group.rfind('/');
            group = slash == std::string::npos ? std::string() : group.substr(0, slash);
        }
    }
    return smallest;
}

std::uint64_t memoryBudget(int workers) {
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long page = sysconf(_SC_PAGESIZE);
    std::uint64_t budget = pages > 0 && page > 0
                               ? static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page) / 2
                               : std::uint64_t{4} << 30;
    const std::uint64_t reserve = kReservePerWorker * static_cast<std::uint64_t>(std::max(workers, 1));
    // A group's limit counts everything charged to it, the program and its page cache too: the pictures
    // get what it has left, less the workers' own share.
    if (const auto room = cgroupMemoryRoom(readText("/proc/self/cgroup"), "/sys/fs/cgroup"))
        budget = std::min(budget, *room > reserve ? *room - reserve : 0);
    rlimit as{};
    if (getrlimit(RLIMIT_AS, &as) == 0 && as.rlim_cur != RLIM_INFINITY) {
        const std::uint64_t taken = mappedBytes() + reserve;
        budget = std::min<std::uint64_t>(budget, as.rlim_cur > taken ? as.rlim_cur - taken : 0);
    }
    return budget;
}

int descriptorWorkers() {
    rlimit files{};
    if (getrlimit(RLIMIT_NOFILE, &files) != 0 || files.rlim_cur == RLIM_INFINITY) return 1 << 20;
    std::error_code ec;
    long open = 0;
    for (auto it = std::filesystem::directory_iterator("/proc/self/fd", ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec))
        ++open;
    const long spare =
        static_cast<long>(std::min<rlim_t>(files.rlim_cur, 1 << 30)) - open - kReservedDescriptors;
    return static_cast<int>(std::max(1L, spare / kDescriptorsPerInput));
}

InputCost inputCost(const std::string& path, const Config& config) {
    const auto whole = [] { return InputCost{kMaxDecodedBytes, 0, 0}; };
    // Standard input shows its size only once read, like a FIFO.
    if (path == kStandardInput) return whole();
    // Looked at by name first: opening a FIFO would wake its writer, and only a regular file can be
    // probed without taking bytes from whoever reads it next.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return {};
    if (!S_ISREG(st.st_mode)) return S_ISFIFO(st.st_mode) ? whole() : InputCost{};
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return {};
    const auto fileSize = static_cast<std::uint64_t>(st.st_size);
    // The usual header lies in the first 64 KiB; one behind large metadata is looked for further.
    std::string head;
    std::optional<Result<PictureHeader>> read;
    for (std::uint64_t want = std::min<std::uint64_t>(fileSize, kHeadBytes / 16);;
         want = std::min<std::uint64_t>(fileSize, kHeadBytes)) {
        std::size_t have = head.size();
        head.resize(static_cast<std::size_t>(want));
        while (have < head.size()) {
            const ssize_t n = ::pread(fd, head.data() + have, head.size() - have, static_cast<off_t>(have));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            have += static_cast<std::size_t>(n);
        }
        head.resize(have);
        read = readPictureHeader(head, fileSize);
        if (!*read || (*read)->complete || have < want ||
            want == std::min<std::uint64_t>(fileSize, kHeadBytes))
            break;
    }
    ::close(fd);
    Result<PictureHeader> header = *read;
    // The converter reads PNG too; its size is in the IHDR chunk that must come first, and libpng's rows
    // cost beside the picture.
    if (const std::optional<PngHeader> png = readPngHeader(head); !header && png) {
        PictureHeader h;
        h.complete = true;
        h.width = png->width;
        h.height = png->height;
        h.decoderBytes = pngDecoderBytes(*png);
        if (h.width > 0 && h.height > 0) header = h;
    }
    if (!header) return {};
    if (!header->complete) return whole();
    // The loader refuses these from their header.
    if (!fitsDecodedLimit(header->width, header->height) || pictureCostBytes(*header) > kMaxDecodedBytes)
        return {};
    // The decoding (the picture and the decoder's own buffers) or the steps after it, whichever takes more.
    const std::uint64_t steps = stepBytes(config, static_cast<std::uint64_t>(header->width),
                                          static_cast<std::uint64_t>(header->height));
    return {std::max(pictureCostBytes(*header), steps), header->width, header->height};
}

MemoryBudget::Admission MemoryBudget::admit(std::uint64_t cost) {
    if (cost > bytes_) return Admission::TooLarge;
    std::unique_lock lock(mutex_);
    while (inFlight_ + cost > bytes_) {
        if (interruptRequested()) return Admission::Interrupted;
        changed_.wait_for(lock, kWaitSlice);
    }
    inFlight_ += cost;
    return Admission::Admitted;
}

void MemoryBudget::release(std::uint64_t cost) {
    {
        std::lock_guard lock(mutex_);
        inFlight_ -= std::min(cost, inFlight_);
    }
    changed_.notify_all();
}

}  // namespace pixolune::cli
