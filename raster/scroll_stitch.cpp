// Kapsel - joining the frames of a scrolled area into one tall picture.
#include "raster/scroll_stitch.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <sys/mman.h>

namespace raster {

namespace {

constexpr std::uint64_t kMul = 0x9E3779B97F4A7C15ull;

std::uint64_t Mix(std::uint64_t h)
{
    h ^= h >> 31;
    h *= 0xBF58476D1CE4E5B9ull;
    h ^= h >> 29;
    return h;
}

// The shift's rows compared: the share of differing row strips above which
// a shift is no match, and how near another shift's share must be to count
// as fitting as well.
constexpr double kAccept = 0.35;
constexpr double kTie = 0.002;

struct Pair {
    const FrameRows& prev;
    const FrameRows& cur;
    std::vector<int> active;         // the strips that changed between the frames
    std::vector<std::uint64_t> pRow; // per row: the active strips' hashes combined
    std::vector<std::uint64_t> cRow;
    std::vector<int> informative; // prefix counts of cur's rows that differ from the row above
};

int DifferingStrips(const Pair& p, int yCur, int yPrev)
{
    if (p.cRow[static_cast<std::size_t>(yCur)] == p.pRow[static_cast<std::size_t>(yPrev)])
        return 0;
    const std::uint64_t* c = p.cur.Row(yCur);
    const std::uint64_t* q = p.prev.Row(yPrev);
    int n = 0;
    for (int j : p.active)
        n += c[j] != q[j] ? 1 : 0;
    return n == 0 ? 1 : n; // combined hashes differ: at least one strip does
}

} // namespace

namespace {
double ShareOfColumns(const std::vector<ColumnRun>& columns, int width)
{
    int n = 0;
    for (const ColumnRun& r : columns)
        n += r.end - r.first;
    return width > 0 ? static_cast<double>(n) / width : 1.0;
}
} // namespace

int StripCount(int columns)
{
    if (columns <= 0)
        return 1;
    return std::clamp(columns / 16, 1, 48);
}

std::vector<ColumnRun> ChangedColumns(const gdi::Bitmap& a, const gdi::Bitmap& b)
{
    std::vector<ColumnRun> runs;
    const int w = a.Width();
    if (b.Width() != w || b.Height() != a.Height() || a.BitsPerPixel() != 32 || b.BitsPerPixel() != 32)
        return runs;
    std::vector<std::uint8_t> differs(static_cast<std::size_t>(w), 0);
    for (int y = 0; y < a.Height(); ++y) {
        const auto* pa = reinterpret_cast<const std::uint32_t*>(a.Row(y));
        const auto* pb = reinterpret_cast<const std::uint32_t*>(b.Row(y));
        if (std::memcmp(pa, pb, static_cast<std::size_t>(w) * 4) == 0)
            continue;
        std::uint8_t* d = differs.data();
        for (int x = 0; x < w; ++x)
            d[x] |= static_cast<std::uint8_t>(((pa[x] ^ pb[x]) & 0x00FFFFFFu) != 0);
    }
    for (int x = 0; x < w;) {
        if (!differs[static_cast<std::size_t>(x)]) {
            ++x;
            continue;
        }
        const int first = x;
        while (x < w && differs[static_cast<std::size_t>(x)])
            ++x;
        runs.push_back({first, x});
    }
    return runs;
}

FrameRows HashFrame(const gdi::Bitmap& frame, const std::vector<ColumnRun>& columns)
{
    FrameRows rows;
    rows.height = frame.Height();
    int total = 0;
    for (const ColumnRun& r : columns)
        total += r.end - r.first;
    if (total <= 0) {
        rows.strips = 0;
        return rows;
    }
    rows.strips = StripCount(total);
    // Each strip's pieces of the runs: an equal share of the columns.
    struct Piece {
        int strip, first, end;
    };
    std::vector<Piece> pieces;
    {
        int done = 0;
        for (const ColumnRun& r : columns) {
            for (int x = r.first; x < r.end;) {
                const int strip = static_cast<int>(static_cast<long long>(done) * rows.strips / total);
                const int stripEnd =
                    static_cast<int>((static_cast<long long>(strip + 1) * total + rows.strips - 1) / rows.strips);
                const int n = std::min(r.end - x, std::max(1, stripEnd - done));
                pieces.push_back({strip, x, x + n});
                x += n;
                done += n;
            }
        }
    }
    rows.hash.assign(static_cast<std::size_t>(rows.height) * static_cast<std::size_t>(rows.strips), 0);
    for (int y = 0; y < rows.height; ++y) {
        const auto* px = reinterpret_cast<const std::uint32_t*>(frame.Row(y));
        std::uint64_t* out = rows.hash.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(rows.strips);
        for (const Piece& piece : pieces) {
            int x = piece.first;
            // Four lanes, so that the multiplications overlap.
            std::uint64_t h0 = out[piece.strip] + 1, h1 = 2, h2 = 3, h3 = 4;
            for (; x + 8 <= piece.end; x += 8) {
                std::uint64_t v[4];
                std::memcpy(v, px + x, sizeof v);
                h0 = (h0 ^ (v[0] & 0x00FFFFFF00FFFFFFull)) * kMul;
                h1 = (h1 ^ (v[1] & 0x00FFFFFF00FFFFFFull)) * kMul;
                h2 = (h2 ^ (v[2] & 0x00FFFFFF00FFFFFFull)) * kMul;
                h3 = (h3 ^ (v[3] & 0x00FFFFFF00FFFFFFull)) * kMul;
            }
            for (; x < piece.end; ++x)
                h0 = (h0 ^ (px[x] & 0x00FFFFFFu)) * kMul;
            out[piece.strip] = Mix(h0 ^ Mix(h1 + 0x1234567) ^ Mix(h2 + 0x89ABCDEF) ^ Mix(h3 + 0x13579BDF));
        }
    }
    return rows;
}

FrameMatch MatchFrames(const gdi::Bitmap& prev, const gdi::Bitmap& cur, int expected)
{
    const auto columns = ChangedColumns(prev, cur);
    return MatchFrames(HashFrame(prev, columns), HashFrame(cur, columns), expected,
                       ShareOfColumns(columns, cur.Width()));
}

FrameMatch MatchFrames(const FrameRows& prev, const FrameRows& cur, int expected, double changedShare)
{
    FrameMatch result;
    const int h = cur.height;
    if (prev.height != h || prev.strips != cur.strips || h <= 0)
        return result;
    if (cur.strips == 0) {
        // No column changed.
        result.kind = FrameMatch::Kind::Still;
        result.header = h;
        result.mismatch = 0;
        return result;
    }
    Pair p{prev, cur, {}, {}, {}, {}};
    for (int j = 0; j < cur.strips; ++j) {
        for (int y = 0; y < h; ++y) {
            if (prev.Row(y)[j] != cur.Row(y)[j]) {
                p.active.push_back(j);
                break;
            }
        }
    }
    if (p.active.empty()) {
        result.kind = FrameMatch::Kind::Still;
        result.header = h;
        result.mismatch = 0;
        return result;
    }
    const int a = static_cast<int>(p.active.size());
    p.pRow.resize(static_cast<std::size_t>(h));
    p.cRow.resize(static_cast<std::size_t>(h));
    for (int y = 0; y < h; ++y) {
        std::uint64_t hp = 0, hc = 0;
        for (int j : p.active) {
            hp = Mix(hp ^ prev.Row(y)[j]) + static_cast<std::uint64_t>(j);
            hc = Mix(hc ^ cur.Row(y)[j]) + static_cast<std::uint64_t>(j);
        }
        p.pRow[static_cast<std::size_t>(y)] = hp;
        p.cRow[static_cast<std::size_t>(y)] = hc;
    }

    // Rows that stayed where they were: most of the moving strips equal.
    auto stays = [&](int y) { return 2 * (a - DifferingStrips(p, y, y)) > a; };
    int top = 0;
    while (top < h && stays(top))
        ++top;
    int bottom = 0;
    while (bottom < h - top && stays(h - 1 - bottom))
        ++bottom;
    result.header = top;
    result.footer = bottom;
    const int bodyEnd = h - bottom;
    const int body = bodyEnd - top;
    if (body <= 0) {
        result.kind = FrameMatch::Kind::Still;
        result.mismatch = 0;
        return result;
    }

    // Rows that tell a shift from another: those unlike the row above.
    p.informative.assign(static_cast<std::size_t>(h) + 1, 0);
    for (int y = 0; y < h; ++y) {
        const bool inf = y >= top && y < bodyEnd &&
                         (y == top || p.cRow[static_cast<std::size_t>(y)] != p.cRow[static_cast<std::size_t>(y) - 1]);
        p.informative[static_cast<std::size_t>(y) + 1] = p.informative[static_cast<std::size_t>(y)] + (inf ? 1 : 0);
    }

    const int minOverlap = std::max(3, body / 12);
    const int maxShift = body - minOverlap;
    // The shifts to try: near the expected one first, else from no movement
    // down the page, then up.
    std::vector<int> order;
    order.reserve(static_cast<std::size_t>(2 * std::max(maxShift, 0) + 1));
    if (expected != 0 && std::abs(expected) <= maxShift) {
        order.push_back(expected);
        for (int d = 1; d <= 2 * maxShift; ++d) {
            if (std::abs(expected + d) <= maxShift)
                order.push_back(expected + d);
            if (std::abs(expected - d) <= maxShift)
                order.push_back(expected - d);
        }
    } else {
        const int dir = expected < 0 ? -1 : 1;
        for (int s = 0; s <= maxShift; ++s)
            order.push_back(dir * s);
        for (int s = 1; s <= maxShift; ++s)
            order.push_back(-dir * s);
    }

    struct Fit {
        int shift;
        double share;
    };
    std::vector<Fit> fits;
    double best = kAccept;
    // A strip that agrees at no shift (a scroll bar's thumb, an animation)
    // can make a shift that fits the page no better than another look
    // better by up to its own share: shifts that near are weighed again
    // below without their worst strip.
    const double near = a >= 3 ? 1.0 / a + kTie : kTie;
    for (int s : order) {
        // cur's row y shows what prev showed at y + s.
        const int from = s >= 0 ? top : top - s;
        const int to = s >= 0 ? bodyEnd - s : bodyEnd;
        if (to - from < minOverlap)
            continue;
        const int rows = p.informative[static_cast<std::size_t>(to)] - p.informative[static_cast<std::size_t>(from)];
        if (rows < 2)
            continue;
        const long long denom = static_cast<long long>(rows) * a;
        const auto limit = static_cast<long long>((best + near) * static_cast<double>(denom));
        long long miss = 0;
        // Every eighth row first: a wrong shift shows itself early.
        for (int phase = 0; phase < 8 && miss <= limit; ++phase) {
            for (int y = from + phase; y < to; y += 8) {
                if (p.informative[static_cast<std::size_t>(y) + 1] == p.informative[static_cast<std::size_t>(y)])
                    continue;
                miss += DifferingStrips(p, y, y + s);
                if (miss > limit)
                    break;
            }
        }
        if (miss > limit)
            continue;
        const double share = static_cast<double>(miss) / static_cast<double>(denom);
        fits.push_back({s, share});
        best = std::min(best, share);
    }
    if (fits.empty()) {
        // No shift fits the columns that changed. When they are few beside
        // those that did not change at all (a clock or an animation next to
        // the page), the page itself stood still.
        long long changed = 0;
        for (int y = 0; y < h; ++y)
            changed += DifferingStrips(p, y, y);
        const double share = changedShare * static_cast<double>(changed) / (static_cast<double>(h) * a);
        if (share <= kAccept) {
            result.kind = FrameMatch::Kind::Still;
            result.mismatch = share;
        }
        return result;
    }
    // The shifts near the best, each without the strip it misses most.
    if (a >= 3) {
        double trimmedBest = 1.0;
        for (Fit& f : fits) {
            if (f.share > best + near) {
                f.share = 2.0; // out
                continue;
            }
            const int s = f.shift;
            const int from = s >= 0 ? top : top - s;
            const int to = s >= 0 ? bodyEnd - s : bodyEnd;
            std::vector<int> perStrip(static_cast<std::size_t>(a), 0);
            int rows = 0;
            long long miss = 0;
            for (int y = from; y < to; ++y) {
                if (p.informative[static_cast<std::size_t>(y) + 1] == p.informative[static_cast<std::size_t>(y)])
                    continue;
                ++rows;
                if (p.cRow[static_cast<std::size_t>(y)] == p.pRow[static_cast<std::size_t>(y + s)])
                    continue;
                for (int k = 0; k < a; ++k) {
                    const int j = p.active[static_cast<std::size_t>(k)];
                    if (p.cur.Row(y)[j] != p.prev.Row(y + s)[j]) {
                        ++perStrip[static_cast<std::size_t>(k)];
                        ++miss;
                    }
                }
            }
            const int worst = *std::max_element(perStrip.begin(), perStrip.end());
            f.share = rows > 0 ? static_cast<double>(miss - worst) / (static_cast<double>(rows) * (a - 1)) : 2.0;
            trimmedBest = std::min(trimmedBest, f.share);
        }
        best = trimmedBest;
    }
    // Of the shifts that fit as well as the best, the one the movement so far
    // suggests: the largest in its direction that is not beyond it (a step
    // never goes further than the ones before; at the page's end it falls
    // short), else the nearest to it; without one, the smallest down the
    // page, else up.
    auto rank = [&](int s) -> std::pair<int, int> { // smaller is better
        if (expected != 0) {
            const bool within = (s > 0) == (expected > 0) && s != 0 && std::abs(s) <= std::abs(expected);
            return within ? std::pair{0, std::abs(expected) - std::abs(s)} : std::pair{1, std::abs(s - expected)};
        }
        return s >= 0 ? std::pair{0, s} : std::pair{1, -s};
    };
    const Fit* chosen = nullptr;
    for (const Fit& f : fits) {
        if (f.share > best + kTie)
            continue;
        if (!chosen || rank(f.shift) < rank(chosen->shift))
            chosen = &f;
    }
    result.shift = chosen->shift;
    result.mismatch = chosen->share;
    result.kind = chosen->shift == 0 ? FrameMatch::Kind::Still : FrameMatch::Kind::Moved;
    return result;
}

void ScrollStitcher::Unmap::operator()(std::uint32_t* p) const
{
    ::munmap(p, bytes);
}

ScrollStitcher::ScrollStitcher(int width, int height, int maxHeight)
    : m_width(std::max(width, 0)), m_height(std::max(height, 0)), m_maxHeight(std::max(maxHeight, 0))
{
}

std::uint32_t* ScrollStitcher::ResultRow(int row)
{
    const auto block = static_cast<std::size_t>(row / kBlockRows);
    while (m_blocks.size() <= block) {
        const std::size_t bytes = static_cast<std::size_t>(kBlockRows) * static_cast<std::size_t>(m_width) * 4;
        void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED)
            throw std::bad_alloc();
        m_blocks.emplace_back(static_cast<std::uint32_t*>(p), Unmap{bytes});
    }
    return m_blocks[block].get() + static_cast<std::size_t>(row % kBlockRows) * static_cast<std::size_t>(m_width);
}

void ScrollStitcher::WriteRows(const gdi::Bitmap& frame, int fromRow, int toRow, int at)
{
    for (int y = fromRow; y < toRow; ++y)
        std::memcpy(ResultRow(at + y - fromRow), frame.Row(y), static_cast<std::size_t>(m_width) * 4);
}

ScrollStitcher::Added ScrollStitcher::Add(const gdi::BitmapPtr& framePtr)
{
    if (!framePtr)
        return Added::NoMatch;
    const gdi::Bitmap& frame = *framePtr;
    if (frame.Width() != m_width || frame.Height() != m_height || frame.BitsPerPixel() != 32 || m_width == 0 ||
        m_height == 0)
        return Added::NoMatch;
    if (m_total >= m_maxHeight && m_prev)
        return Added::Limit;
    try {
        if (!m_prev) {
            const int rows = std::min(m_height, m_maxHeight);
            WriteRows(frame, 0, rows, 0);
            m_total = rows;
            m_bodyEnd = rows;
            m_prev = framePtr;
            return rows < m_height ? Added::Limit : Added::First;
        }
        // The columns that changed; a side panel stays out. The last
        // frame's hashes serve again while the columns are the same.
        auto columns = ChangedColumns(*m_prev, frame);
        if (columns != m_columns || m_prevRows.height != m_height) {
            m_prevRows = HashFrame(*m_prev, columns);
            m_columns = columns;
        }
        FrameRows cur = HashFrame(frame, columns);
        const FrameMatch m = MatchFrames(m_prevRows, cur, m_lastShift, ShareOfColumns(columns, m_width));
        if (m.kind == FrameMatch::Kind::NoMatch)
            return Added::NoMatch;
        m_prev = framePtr;
        m_prevRows = std::move(cur);
        if (m.kind == FrameMatch::Kind::Still)
            return Added::Still;
        m_lastShift = m.shift;
        const int offset = m_offset + m.shift;
        m_offset = offset;
        if (offset <= m_maxOffset)
            return Added::Back;
        // The rows at the bottom of the furthest frame that this pair shows
        // to be the footer are not page rows: the new frame gives the page
        // rows from there on.
        m_bodyEnd = std::min(m_bodyEnd, m_maxOffset + m_height - m.footer);
        int first = m_bodyEnd - offset;
        if (first < m.header) {
            m_lost += m.header - first;
            first = m.header;
        }
        int last = m_height;
        bool limited = false;
        if (offset + last > m_maxHeight) {
            last = m_maxHeight - offset;
            limited = true;
        }
        if (last > first)
            WriteRows(frame, first, last, offset + first);
        m_bodyEnd = offset + m_height - m.footer;
        m_maxOffset = offset;
        m_total = std::max(m_total, std::min(offset + m_height, m_maxHeight));
        return limited ? Added::Limit : Added::Moved;
    } catch (const std::bad_alloc&) {
        // Keep what was taken: the result ends at the rows stored whole.
        m_total = std::min(m_total, static_cast<int>(m_blocks.size()) * kBlockRows);
        m_maxHeight = m_total;
        return Added::Limit;
    }
}

gdi::BitmapPtr ScrollStitcher::Finish()
{
    if (m_total <= 0 || m_width <= 0)
        return nullptr;
    gdi::BitmapPtr out = gdi::Bitmap::Create(m_width, m_total, 32, false);
    if (!out)
        return nullptr;
    for (int y = 0; y < m_total; ++y) {
        const auto block = static_cast<std::size_t>(y / kBlockRows);
        std::memcpy(out->Row(y),
                    m_blocks[block].get() +
                        static_cast<std::size_t>(y % kBlockRows) * static_cast<std::size_t>(m_width),
                    static_cast<std::size_t>(m_width) * 4);
        if (y % kBlockRows == kBlockRows - 1 || y + 1 == m_total)
            m_blocks[block].reset();
    }
    m_blocks.clear();
    m_total = 0;
    m_prev.reset();
    m_prevRows = {};
    return out;
}

} // namespace raster
