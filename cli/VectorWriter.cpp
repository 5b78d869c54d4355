#include "cli/VectorWriter.h"

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <new>

#include "cli/ImageIO.h"
#include "core/RenderThreads.h"

namespace {

// Coordinates are written in hundredths of an image pixel: a thousandth of
// the smallest dot's cell, finer than any renderer draws the image at its
// own resolution. Rounding the absolute positions and taking differences of
// them keeps relative commands from drifting.
constexpr double kUnitsPerPixel = 100.0;
int64_t Units(double pixels) { return std::llround(pixels * kUnitsPerPixel); }

// The Bézier control distance of a quarter circle, as a share of its radius.
constexpr double kQuarterCircleControl = 0.5522847498307936;

// Every shape takes fewer bytes than this in either format.
constexpr size_t kMaxShapeBytes = 512;

char* PutInteger(char* out, int64_t value) {
    uint64_t magnitude = uint64_t(value);
    if (value < 0) {
        *out++ = '-';
        magnitude = 0 - magnitude;
    }
    char digits[20];
    int count = 0;
    do {
        digits[count++] = char('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    while (count > 0) *out++ = digits[--count];
    return out;
}

// `value` hundredths as the shortest decimal: 304 "3.04", 300 "3", 50 ".5",
// -3 "-.03".
char* PutHundredths(char* out, int64_t value) {
    uint64_t magnitude = uint64_t(value);
    if (value < 0) {
        *out++ = '-';
        magnitude = 0 - magnitude;
    }
    const uint64_t whole = magnitude / 100;
    const int fraction = int(magnitude % 100);
    if (whole != 0 || fraction == 0) out = PutInteger(out, int64_t(whole));
    if (fraction != 0) {
        *out++ = '.';
        *out++ = char('0' + fraction / 10);
        if (fraction % 10 != 0) *out++ = char('0' + fraction % 10);
    }
    return out;
}

// A number that follows another: a minus sign separates it, else a space.
char* PutNextHundredths(char* out, int64_t value) {
    if (value >= 0) *out++ = ' ';
    return PutHundredths(out, value);
}

char* PutText(char* out, const char* text) {
    while (*text != '\0') *out++ = *text++;
    return out;
}

// A decimal with at most `decimals` places and no trailing zeros.
std::string Decimal(double value, int decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    std::string result = text;
    if (result.find('.') != std::string::npos) {
        result.erase(result.find_last_not_of('0') + 1);
        if (result.back() == '.') result.pop_back();
    }
    return result == "-0" ? "0" : result;
}

// --- SVG -------------------------------------------------------------------

// Where the path being written stands: after its first move, its last
// subpath's start, from which the next relative move goes.
struct SvgCursor {
    bool moved;
    int64_t x, y;
};

char* PutSvgMove(char* out, int64_t x, int64_t y, SvgCursor* cursor) {
    if (cursor->moved) {
        *out++ = 'm';
        out = PutHundredths(out, x - cursor->x);
        out = PutNextHundredths(out, y - cursor->y);
    } else {
        *out++ = 'M';
        out = PutHundredths(out, x);
        out = PutNextHundredths(out, y);
    }
    *cursor = SvgCursor{true, x, y};
    return out;
}

// A circle from its leftmost point, as two half arcs.
char* PutSvgCircle(char* out, const VectorShape& shape, SvgCursor* cursor) {
    const int64_t r = Units(shape.radius);
    if (r <= 0) return out;
    out = PutSvgMove(out, Units(shape.x) - r, Units(shape.y), cursor);
    for (const int64_t across : {2 * r, -2 * r}) {
        *out++ = 'a';
        out = PutHundredths(out, r);
        out = PutNextHundredths(out, r);
        out = PutText(out, " 0 1 0");
        out = PutNextHundredths(out, across);
        out = PutText(out, " 0");
    }
    *out++ = 'z';
    return out;
}

// A path in relative commands from the cursor's subpath start.
char* PutSvgPath(char* out, const VectorShape& shape, SvgCursor* cursor) {
    int64_t x = 0, y = 0;  // the current point
    bool open = false;
    for (size_t i = 0; i < shape.path.size(); ++i) {
        const PathPoint& point = shape.path[i];
        const int64_t px = Units(point.x), py = Units(point.y);
        switch (point.step) {
            case PathStep::Move:
                if (open) *out++ = 'z';
                out = PutSvgMove(out, px, py, cursor);
                open = true;
                break;
            case PathStep::Line:
                *out++ = 'l';
                out = PutHundredths(out, px - x);
                out = PutNextHundredths(out, py - y);
                break;
            case PathStep::Control:
                if (i + 2 >= shape.path.size()) return out;  // not a whole curve
                *out++ = 'c';
                for (size_t k = i; k < i + 3; ++k) {
                    const int64_t dx = Units(shape.path[k].x) - x, dy = Units(shape.path[k].y) - y;
                    out = k == i ? PutHundredths(out, dx) : PutNextHundredths(out, dx);
                    out = PutNextHundredths(out, dy);
                }
                i += 2;
                break;
            case PathStep::Curve: break;
        }
        x = Units(shape.path[i].x), y = Units(shape.path[i].y);
    }
    if (open) *out++ = 'z';
    return out;
}

// Room for a shape's text in either format.
size_t ShapeBytes(const VectorShape& shape) { return kMaxShapeBytes + 48 * shape.path.size(); }

// Shapes formatted between two turns of the poll: well under a millisecond.
constexpr size_t kShapesPerPoll = 512;

// The band's shapes as path elements of at most kMaxPathData bytes of data.
// False when the poll says stop.
bool AppendSvgShapes(const std::vector<VectorShape>& shapes, const RenderPoll& poll, std::string* chunk) {
    bool open = false;
    size_t dataStart = 0;
    SvgCursor cursor{false, 0, 0};
    std::vector<char> buffer(kMaxShapeBytes);
    for (size_t i = 0; i < shapes.size(); ++i) {
        if (i % kShapesPerPoll == kShapesPerPoll - 1 && !poll()) return false;
        const VectorShape& shape = shapes[i];
        const size_t bytes = ShapeBytes(shape);
        if (open && chunk->size() - dataStart > kMaxPathData - bytes) {
            chunk->append("\"/>\n");
            open = false;
            cursor.moved = false;
        }
        if (buffer.size() < bytes) buffer.resize(bytes);
        char* text = buffer.data();
        char* end = text;
        switch (shape.kind) {
            case ShapeKind::Circle: end = PutSvgCircle(text, shape, &cursor); break;
            case ShapeKind::Path: end = PutSvgPath(text, shape, &cursor); break;
        }
        if (end == text) continue;
        if (!open) {
            chunk->append("<path d=\"");
            open = true;
            dataStart = chunk->size();
        }
        chunk->append(text, size_t(end - text));
    }
    if (open) chunk->append("\"/>\n");
    return true;
}

std::string SvgColour(const Rgb8& ink) {
    char text[8];
    std::snprintf(text, sizeof text, "#%02x%02x%02x", ink.r, ink.g, ink.b);
    return text;
}

// --- PDF -------------------------------------------------------------------

// A circle as four quarter arcs, in whole hundredths of a pixel.
char* PutPdfCircle(char* out, const VectorShape& shape) {
    const int64_t r = Units(shape.radius);
    if (r <= 0) return out;
    const int64_t x = Units(shape.x), y = Units(shape.y);
    const int64_t k = std::llround(double(r) * kQuarterCircleControl);
    // Each quarter: two control points and the end, as offsets from the centre.
    const int64_t quarters[4][6] = {{r, k, k, r, 0, r},
                                    {-k, r, -r, k, -r, 0},
                                    {-r, -k, -k, -r, 0, -r},
                                    {k, -r, r, -k, r, 0}};
    out = PutInteger(out, x + r);
    *out++ = ' ';
    out = PutInteger(out, y);
    out = PutText(out, " m");
    for (const auto& quarter : quarters) {
        for (int i = 0; i < 6; i += 2) {
            *out++ = ' ';
            out = PutInteger(out, x + quarter[i]);
            *out++ = ' ';
            out = PutInteger(out, y + quarter[i + 1]);
        }
        out = PutText(out, " c");
    }
    return PutText(out, " h\n");
}

char* PutPdfPoint(char* out, const PathPoint& point) {
    *out++ = ' ';
    out = PutInteger(out, Units(point.x));
    *out++ = ' ';
    return PutInteger(out, Units(point.y));
}

// A path in whole hundredths of a pixel, each subpath closed.
char* PutPdfPath(char* out, const VectorShape& shape) {
    bool open = false;
    for (size_t i = 0; i < shape.path.size(); ++i) {
        const PathPoint& point = shape.path[i];
        switch (point.step) {
            case PathStep::Move:
                if (open) out = PutText(out, " h");
                out = PutText(PutPdfPoint(out, point), " m");
                open = true;
                break;
            case PathStep::Line: out = PutText(PutPdfPoint(out, point), " l"); break;
            case PathStep::Control:
                if (i + 2 >= shape.path.size()) break;
                for (size_t k = i; k < i + 3; ++k) out = PutPdfPoint(out, shape.path[k]);
                out = PutText(out, " c");
                i += 2;
                break;
            case PathStep::Curve: break;
        }
    }
    return open ? PutText(out, " h\n") : out;
}

// Measured on a 12-megapixel photograph: level 1 makes a PDF 10 % larger,
// level 6 one 12 % smaller in twice the time.
constexpr int kDeflateLevel = 3;

// Deflates text for one content stream at a time, its state kept between
// streams.
struct Deflater {
    z_stream stream;
    bool ready;
};

bool DeflateInto(Deflater* deflater, const char* text, size_t size, int flush, std::string* out) {
    z_stream& z = deflater->stream;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text));
    z.avail_in = uInt(size);
    for (;;) {
        const size_t used = out->size();
        const size_t room = std::max<size_t>(size / 2, 1 << 16);
        out->resize(used + room);
        z.next_out = reinterpret_cast<Bytef*>(&(*out)[used]);
        z.avail_out = uInt(room);
        const int status = deflate(&z, flush);
        out->resize(used + room - z.avail_out);
        if (status == Z_STREAM_ERROR) return false;
        if (flush == Z_FINISH ? status == Z_STREAM_END : (z.avail_in == 0 && z.avail_out != 0)) return true;
    }
}

// The band's shapes as one deflated piece of its plane's path. False when
// zlib has no memory (*stopped false) or the poll says stop (*stopped true).
bool AppendPdfShapes(const std::vector<VectorShape>& shapes, const RenderPoll& poll, Deflater* deflater,
                     std::string* chunk, bool* stopped) {
    *stopped = false;
    if (!deflater->ready) {
        deflater->stream = z_stream{};
        if (deflateInit(&deflater->stream, kDeflateLevel) != Z_OK) return false;
        deflater->ready = true;
    } else if (deflateReset(&deflater->stream) != Z_OK) {
        return false;
    }
    char text[1 << 16];
    size_t used = 0;
    for (const VectorShape& shape : shapes) {
        if (used > sizeof text - ShapeBytes(shape)) {
            if (!DeflateInto(deflater, text, used, Z_NO_FLUSH, chunk)) return false;
            used = 0;
            if (!poll()) {
                *stopped = true;
                return false;
            }
        }
        char* end = text + used;
        switch (shape.kind) {
            case ShapeKind::Circle: end = PutPdfCircle(end, shape); break;
            case ShapeKind::Path: end = PutPdfPath(end, shape); break;
        }
        used = size_t(end - text);
    }
    return DeflateInto(deflater, text, used, Z_FINISH, chunk);
}

std::string PdfColour(const Rgb8& ink) {
    return Decimal(ink.r / 255.0, 4) + " " + Decimal(ink.g / 255.0, 4) + " " + Decimal(ink.b / 255.0, 4) + " rg\n";
}

// --- The file ----------------------------------------------------------------

// Bytes written in order to the descriptor. The system is asked to start
// writing every few megabytes to disk, so that the flush before the file
// is renamed into place finds little left to do.
struct Sink {
    int fd;
    uint64_t written;
    uint64_t writebackStart;
    std::string reason;  // why a write failed
};
constexpr uint64_t kWritebackChunk = uint64_t(8) << 20;

bool Put(Sink* sink, const char* data, size_t size) {
    for (size_t done = 0; done < size;) {
        const ssize_t count = write(sink->fd, data + done, size - done);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) {
            sink->reason = count < 0 ? std::strerror(errno) : "nothing was written";
            return false;
        }
        done += size_t(count);
    }
    sink->written += size;
#ifdef __linux__
    if (sink->written - sink->writebackStart >= kWritebackChunk) {
        // A descriptor that cannot (a pipe) simply keeps its data.
        sync_file_range(sink->fd, off64_t(sink->writebackStart), off64_t(sink->written - sink->writebackStart),
                        SYNC_FILE_RANGE_WRITE);
        sink->writebackStart = sink->written;
    }
#endif
    return true;
}
bool Put(Sink* sink, const std::string& text) { return Put(sink, text.data(), text.size()); }

// Page objects: 1 catalog, 2 page tree, 3 page, 4 the multiply state; the
// content streams follow from 5 on.
constexpr size_t kFirstContentObject = 5;

// A band's bytes, ready for the file.
struct Chunk {
    std::string bytes;
    bool drawn;  // holds at least one shape
};

// The document as it goes to the file: the text around the planes' chunks,
// and for PDF each object's offset, written by one thread at a time.
struct Document {
    VectorKind kind = VectorKind::Svg;
    VectorPage page{};
    Sink sink{};
    std::vector<uint64_t> offsets = std::vector<uint64_t>(kFirstContentObject, 0);  // by object number; 1..4 come last
    std::vector<int> contents;                      // the content streams in order
    std::string pending;                            // content text before the next stream
    bool planeDrawn = false;
};

bool PutPdfStream(Document* document, const std::string& data, bool deflated) {
    const int number = int(document->offsets.size());
    document->offsets.push_back(document->sink.written);
    document->contents.push_back(number);
    const std::string head = std::to_string(number) + " 0 obj\n<</Length " + std::to_string(data.size()) +
                             (deflated ? "/Filter/FlateDecode" : "") + ">>stream\n";
    return Put(&document->sink, head) && Put(&document->sink, data) && Put(&document->sink, "\nendstream\nendobj\n");
}

bool PutPendingPdfText(Document* document) {
    if (document->pending.empty()) return true;
    const bool ok = PutPdfStream(document, document->pending, false);
    document->pending.clear();
    return ok;
}

double PageWidthPoints(const VectorPage& page) { return page.width / page.xDpi * 72.0; }
double PageHeightPoints(const VectorPage& page) { return page.height / page.yDpi * 72.0; }

bool BeginDocument(Document* document) {
    const VectorPage& page = document->page;
    if (document->kind == VectorKind::Svg) {
        // The view box is in image pixels; "none" keeps pixels that are not
        // square as the resolution has them.
        return Put(&document->sink,
                   "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" +
                       Decimal(PageWidthPoints(page), 4) + "pt\" height=\"" + Decimal(PageHeightPoints(page), 4) +
                       "pt\" viewBox=\"0 0 " + std::to_string(page.width) + " " + std::to_string(page.height) +
                       "\" preserveAspectRatio=\"none\" style=\"isolation:isolate\">\n");
    }
    // Hundredths of a pixel, y downwards, on a page in points.
    document->pending = "q " + Decimal(72.0 / page.xDpi / kUnitsPerPixel, 10) + " 0 0 " +
                        Decimal(-72.0 / page.yDpi / kUnitsPerPixel, 10) + " 0 " +
                        Decimal(PageHeightPoints(page), 4) + " cm /Multiply gs\n";
    return Put(&document->sink, "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n");
}

bool BeginPlane(Document* document, const Rgb8& ink) {
    document->planeDrawn = false;
    if (document->kind == VectorKind::Svg)
        return Put(&document->sink, "<g fill=\"" + SvgColour(ink) + "\" style=\"mix-blend-mode:multiply\">\n");
    document->pending += PdfColour(ink);
    return true;
}

bool PutChunk(Document* document, const Chunk& chunk) {
    if (!chunk.drawn) return true;
    document->planeDrawn = true;
    if (document->kind == VectorKind::Svg) return Put(&document->sink, chunk.bytes);
    return PutPendingPdfText(document) && PutPdfStream(document, chunk.bytes, true);
}

bool EndPlane(Document* document) {
    if (document->kind == VectorKind::Svg) return Put(&document->sink, "</g>\n");
    if (document->planeDrawn) document->pending += "f\n";  // the plane's circles, filled as one path
    return true;
}

bool EndDocument(Document* document) {
    if (document->kind == VectorKind::Svg) return Put(&document->sink, "</svg>\n");
    document->pending += "Q\n";
    if (!PutPendingPdfText(document)) return false;
    const VectorPage& page = document->page;
    std::string contents;
    for (const int number : document->contents) contents += (contents.empty() ? "" : " ") + std::to_string(number) + " 0 R";
    const std::string objects[4] = {
        "<</Type/Catalog/Pages 2 0 R>>",
        "<</Type/Pages/Kids[3 0 R]/Count 1>>",
        "<</Type/Page/Parent 2 0 R/MediaBox[0 0 " + Decimal(PageWidthPoints(page), 4) + " " +
            Decimal(PageHeightPoints(page), 4) +
            "]/Resources<</ExtGState<</Multiply 4 0 R>>>>/Group<</S/Transparency/CS/DeviceRGB>>/Contents[" +
            contents + "]>>",
        "<</Type/ExtGState/BM/Multiply>>",
    };
    for (int i = 0; i < 4; ++i) {
        document->offsets[size_t(i) + 1] = document->sink.written;
        if (!Put(&document->sink, std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n")) return false;
    }
    const uint64_t xref = document->sink.written;
    // The table's offsets have ten digits.
    if (xref >= uint64_t(10000000000)) {
        document->sink.reason = "a PDF of 10 GB or more cannot be indexed; give coarser settings or write SVG";
        return false;
    }
    std::string table = "xref\n0 " + std::to_string(document->offsets.size()) + "\n0000000000 65535 f \n";
    char entry[32];
    for (size_t i = 1; i < document->offsets.size(); ++i) {
        std::snprintf(entry, sizeof entry, "%010llu 00000 n \n", static_cast<unsigned long long>(document->offsets[i]));
        table += entry;
    }
    table += "trailer\n<</Size " + std::to_string(document->offsets.size()) + "/Root 1 0 R>>\nstartxref\n" +
             std::to_string(xref) + "\n%%EOF\n";
    return Put(&document->sink, table);
}

// Why a document was not finished.
struct Stop {
    std::atomic<bool> cancelled{false};
    std::atomic<bool> outOfMemory{false};
};

// Makes the planes' bands on the source's threads and writes them in order
// to `fd`. False with a reason when the document could not be finished.
bool WriteDocument(int fd, VectorKind kind, const VectorPage& page, const ShapeSource& source, bool (*mayFinish)(),
                   Stop* stop, std::string* reason) {
    Document document;
    document.kind = kind;
    document.page = page;
    document.sink = Sink{fd, 0, 0, ""};
    if (!BeginDocument(&document)) {
        *reason = document.sink.reason;
        return false;
    }
    // Band j of the whole document is band j - firstJob[p] of plane p.
    const int planes = int(source.inks.size());
    std::vector<int32_t> firstJob(size_t(planes) + 1, 0);
    for (int p = 0; p < planes; ++p) firstJob[size_t(p) + 1] = firstJob[size_t(p)] + source.bands[size_t(p)];
    const int32_t jobs = firstJob.back();
    const int threads = std::max(1, std::min(source.threads, int(jobs > 0 ? jobs : 1)));
    // Bands finished ahead of the next one to write wait in memory, at most
    // `window` of them.
    const int32_t window = 2 * threads;

    std::vector<std::vector<VectorShape>> shapes(static_cast<size_t>(threads));
    std::vector<Deflater> deflaters(size_t(threads), Deflater{z_stream{}, false});
    std::mutex mutex;
    std::condition_variable written;
    std::map<int32_t, Chunk> ready;
    int32_t nextToWrite = 0;
    bool writing = false;  // a thread holds the file
    std::atomic<bool> failed{false};
    bool writeFailed = false;

    // The holder of the file writes every chunk that is next in order.
    const auto writeInOrder = [&](std::unique_lock<std::mutex>& lock) {
        writing = true;
        for (;;) {
            const auto next = ready.find(nextToWrite);
            if (next == ready.end() || failed.load()) break;
            const Chunk chunk = std::move(next->second);
            ready.erase(next);
            const int32_t job = nextToWrite;
            lock.unlock();
            const int plane = int(std::upper_bound(firstJob.begin(), firstJob.end(), job) - firstJob.begin()) - 1;
            bool ok = job != firstJob[size_t(plane)] || BeginPlane(&document, source.inks[size_t(plane)]);
            ok = ok && PutChunk(&document, chunk);
            ok = ok && (job + 1 != firstJob[size_t(plane) + 1] || EndPlane(&document));
            lock.lock();
            if (!ok) {
                writeFailed = true;
                failed.store(true);
                break;
            }
            ++nextToWrite;
            written.notify_all();
        }
        writing = false;
    };
    // One band of one plane: made, formatted, then written or left for the
    // holder of the file.
    const auto makeBand = [&](int32_t job, int slot, const RenderPoll& poll) {
        {
            std::unique_lock<std::mutex> lock(mutex);
            while (job >= nextToWrite + window && !failed.load()) {
                lock.unlock();
                if (!poll()) return;
                lock.lock();
                written.wait_for(lock, std::chrono::milliseconds(1));
            }
        }
        if (failed.load()) return;
        const int plane = int(std::upper_bound(firstJob.begin(), firstJob.end(), job) - firstJob.begin()) - 1;
        std::vector<VectorShape>& band = shapes[size_t(slot)];
        if (!source.bandShapes(plane, job - firstJob[size_t(plane)], slot, &band)) throw std::bad_alloc();
        Chunk chunk{"", std::any_of(band.begin(), band.end(), [](const VectorShape& s) { return Units(s.radius) > 0; })};
        bool stopped = false;
        if (kind == VectorKind::Svg) {
            stopped = !AppendSvgShapes(band, poll, &chunk.bytes);
        } else if (chunk.drawn && !AppendPdfShapes(band, poll, &deflaters[size_t(slot)], &chunk.bytes, &stopped)) {
            if (!stopped) throw std::bad_alloc();
        }
        if (stopped) return;
        std::unique_lock<std::mutex> lock(mutex);
        ready.emplace(job, std::move(chunk));
        if (!writing) writeInOrder(lock);
    };
    const auto work = [&](int32_t job, int slot, const RenderPoll& poll) {
        try {
            makeBand(job, slot, poll);
        } catch (const std::bad_alloc&) {
            stop->outOfMemory.store(true);
            failed.store(true);
        }
    };
    const auto watch = [&](int32_t) {
        if (failed.load()) return false;
        if (mayFinish != nullptr && !mayFinish()) {
            stop->cancelled.store(true);
            return false;
        }
        return true;
    };
    const bool finished = RunOnRenderThreads(jobs, threads, work, watch);
    for (Deflater& deflater : deflaters)
        if (deflater.ready) deflateEnd(&deflater.stream);
    if (writeFailed) {
        *reason = document.sink.reason;
        return false;
    }
    if (!finished || failed.load()) {
        *reason = stop->outOfMemory.load() ? "out of memory" : "cancelled";
        return false;
    }
    if (!EndDocument(&document)) {
        *reason = document.sink.reason;
        return false;
    }
    return true;
}

// Standard output gets the document once it is complete, from a spool file.
bool CopyToStandardOutput(int from, std::string* reason) {
    std::fflush(stdout);
    if (lseek(from, 0, SEEK_SET) != 0) {
        *reason = std::strerror(errno);
        return false;
    }
    Sink out{STDOUT_FILENO, 0, 0, ""};
    char buffer[1 << 16];
    for (;;) {
        const ssize_t got = read(from, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            *reason = std::strerror(errno);
            return false;
        }
        if (got == 0) return true;
        if (!Put(&out, buffer, size_t(got))) {
            *reason = out.reason;
            return false;
        }
    }
}

}  // namespace

VectorResult WriteVectorFile(const std::string& path, VectorKind kind, const VectorPage& page,
                             const ShapeSource& source, std::string* error, bool (*mayFinish)()) {
    Stop stop;
    const auto write = [&](int fd, std::string* reason) {
        return WriteDocument(fd, kind, page, source, mayFinish, &stop, reason);
    };
    const auto failure = [&]() {
        return stop.cancelled.load() ? VectorResult::Cancelled
                                     : stop.outOfMemory.load() ? VectorResult::OutOfMemory : VectorResult::Failed;
    };
    if (path != "-") {
        switch (WriteFileAtomically(path, write, error, mayFinish)) {
            case WriteOutcome::Written: return VectorResult::Written;
            case WriteOutcome::Abandoned: return VectorResult::Cancelled;
            case WriteOutcome::Failed: return failure();
        }
    }
    FILE* spool = std::tmpfile();
    std::string reason = spool == nullptr ? std::strerror(errno) : "";
    bool ok = spool != nullptr && write(fileno(spool), &reason);
    if (ok && mayFinish != nullptr && !mayFinish()) {
        std::fclose(spool);
        return VectorResult::Cancelled;
    }
    ok = ok && CopyToStandardOutput(fileno(spool), &reason);
    if (spool != nullptr) std::fclose(spool);
    if (ok) return VectorResult::Written;
    *error = "standard output: cannot write: " + reason;
    return failure();
}
