// Kapsel - joining the frames of a scrolled area into one tall picture. Each
// frame is matched with the last one by the vertical shift at which their
// rows are equal; the rows that come into view are copied (never blended)
// after those already taken. Rows that stay put at the top and bottom (a
// sticky header, a fixed footer) are kept once, and columns that do not take
// part in the movement (side panels) do not count in the match. Qt-free.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/gdi/gdi.h"

namespace raster {

// A frame reduced to one 64-bit hash per row and vertical strip of the
// columns that take part: what the matching compares.
struct FrameRows {
    int height = 0;
    int strips = 0;
    std::vector<std::uint64_t> hash; // height x strips

    [[nodiscard]] const std::uint64_t* Row(int y) const
    {
        return hash.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(strips);
    }
};
// The strips a part of this many columns is cut into (at least 16 columns
// each, at most 48 strips).
int StripCount(int columns);
// The columns in which two frames of one size differ anywhere, as runs
// [first, end).
struct ColumnRun {
    int first;
    int end;
    bool operator==(const ColumnRun&) const = default;
};
std::vector<ColumnRun> ChangedColumns(const gdi::Bitmap& a, const gdi::Bitmap& b);
// The hashes of a 32-bit frame over the given columns (all: one run over
// the width).
FrameRows HashFrame(const gdi::Bitmap& frame, const std::vector<ColumnRun>& columns);

// How the current frame lies against the previous one.
struct FrameMatch {
    enum class Kind {
        Still,   // the moving part is as it was
        Moved,   // shifted by shift rows (positive: the content went up)
        NoMatch, // changed, but at no shift like the previous frame
    };
    Kind kind = Kind::NoMatch;
    int shift = 0;
    int header = 0;        // rows at the top that stayed put in this pair
    int footer = 0;        // rows at the bottom that stayed put
    double mismatch = 1.0; // share of the compared row strips that differ at shift
};
// Matches cur against prev (hashed over the same columns). expected: the
// shift the movement so far suggests (0: none known); where several shifts
// fit equally it decides, else the smallest shift in the direction of
// expected (downwards without one). changedShare: the share of all the
// frames' columns that the hashes cover (for telling a page that stood still
// beside a part that changes by itself).
FrameMatch MatchFrames(const FrameRows& prev, const FrameRows& cur, int expected, double changedShare = 1.0);
// The same from the frames: the columns that differ between them are
// compared (columns that stayed as they were, like a side panel, tell
// nothing of the movement).
FrameMatch MatchFrames(const gdi::Bitmap& prev, const gdi::Bitmap& cur, int expected);

class ScrollStitcher {
public:
    // Frames of width x height; the result is cut at maxHeight rows.
    ScrollStitcher(int width, int height, int maxHeight);

    enum class Added {
        First,   // the first frame: the result so far
        Moved,   // new rows taken
        Back,    // moved, but only to rows already taken
        Still,   // nothing moved
        NoMatch, // not matched: skipped (the next frame is matched with the last good one)
        Limit,   // the result reached maxHeight (rows past it dropped)
    };
    // Adds a 32-bit frame of the stitcher's size (kept as the last frame
    // until the next one is matched with it).
    Added Add(const gdi::BitmapPtr& frame);

    // The height of the result so far.
    [[nodiscard]] int Height() const { return m_total; }
    // The last accepted shift (0 before the first movement).
    [[nodiscard]] int LastShift() const { return m_lastShift; }
    // Rows that a step too far for the area left out (0 when every row came).
    [[nodiscard]] int LostRows() const { return m_lost; }

    // The picture: the rows taken, in order; the stored rows are freed as
    // they are copied. Null when no frame was added or memory ran out.
    gdi::BitmapPtr Finish();

private:
    void WriteRows(const gdi::Bitmap& frame, int fromRow, int toRow, int at);
    std::uint32_t* ResultRow(int row);

    int m_width, m_height, m_maxHeight;
    gdi::BitmapPtr m_prev;
    FrameRows m_prevRows; // m_prev hashed over m_columns
    std::vector<ColumnRun> m_columns;
    int m_offset = 0;    // the page row at the last frame's top
    int m_maxOffset = 0; // the furthest offset seen
    int m_bodyEnd = 0;   // result rows up to here are page rows
    int m_total = 0;
    int m_lastShift = 0;
    int m_lost = 0;
    // The rows taken, in blocks mapped on their own: each goes back to the
    // kernel the moment Finish has copied it (the heap would keep it), so
    // that the result is never held twice.
    static constexpr int kBlockRows = 256;
    struct Unmap {
        std::size_t bytes;
        void operator()(std::uint32_t* p) const;
    };
    std::vector<std::unique_ptr<std::uint32_t[], Unmap>> m_blocks;
};

} // namespace raster
