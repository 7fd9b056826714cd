// The box filter on an 8-bit map that is made and used a row at a time, so a
// render that softens its effect and composites it never holds the effect
// or the softened map whole: the rows in the window stay in the cache.
#pragma once

namespace filters {

class RowPipe {
public:
    // Writes row `row` of the map, width pixels of red, green, blue, alpha
    // bytes. Rows are made once each, in order from row 0.
    virtual void make(int row, unsigned char* pixels) = 0;
    // Takes row `row` of the result, in order from row 0.
    virtual void take(int row, const unsigned char* pixels) = 0;

protected:
    ~RowPipe() = default;
};

// What BoxFilter(map, softened, radius, false) writes, row by row, for the
// width x height map the pipe makes; radius 0 or less passes the rows on as
// they are made.
void softenRows(int width, int height, int radius, RowPipe& pipe);

// The same with the two steps as callables: make(row, pixels), take(row, pixels).
template <class Make, class Take>
void softenRows(int width, int height, int radius, Make& make, Take& take)
{
    struct Pipe final : RowPipe {
        Make& m;
        Take& t;
        Pipe(Make& mk, Take& tk) : m(mk), t(tk) {}
        void make(int row, unsigned char* pixels) override { m(row, pixels); }
        void take(int row, const unsigned char* pixels) override { t(row, pixels); }
    } pipe(make, take);
    softenRows(width, height, radius, static_cast<RowPipe&>(pipe));
}

}  // namespace filters
