/* Built-in bitmaps. The squares follow one rule; the pictures are drawn
 * below as rows of '#' (set) and '.' (clear). */
#include "interface/bitmaps.h"

#include <tk.h>

#include <cstring>

namespace {

// Builds a fixed table of 62 one-bit images and hands it to Tk. SquarePixel decides by rule, and
// FromDrawing by rows of text, whether a pixel is set; both feed MakeBitmap, which packs the
// bytes. BuildPatterns runs them for the one table that Tlm_BitmapPatterns keeps, and
// Tlm_FindBitmapPattern and Tlm_RegisterBitmaps read that same table. Its entries must stay where
// they are, since callers and Tk hold pointers into it.
enum SquareForm { kPlain, kHollow, kCross, kFramedCross };

// Rows and columns count from 0. At sizes 1 and 2 each pixel lies on the frame and on a diagonal,
// so the four forms look alike. At 3 and 4 the framed cross still equals the plain square; from 5
// on all four differ.
bool SquarePixel(SquareForm form, int n, int r, int c) {
  bool frame = r == 0 || c == 0 || r == n - 1 || c == n - 1;
  bool diagonal = r == c || r + c == n - 1;
  switch (form) {
    case kPlain:
      return true;
    case kHollow:
      return frame;
    case kCross:
      return diagonal;
    case kFramedCross:
      return frame || diagonal;
  }
  return false;
}

// Asks pixel(r, c) once per pixel and packs the answers. The callable is not kept after the
// return, so it may capture the caller's locals by reference.
template <typename Pixel>
Tlm_Bitmap MakeBitmap(const std::string &name, int width, int height, Pixel pixel) {
  Tlm_Bitmap b{name, width, height, {}};
  // Rounds up to whole bytes: 16 pixels take 2 bytes, 33 take (33 + 7) / 8 = 5.
  int row_bytes = (width + 7) / 8;
  b.bits.assign(static_cast<size_t>(row_bytes * height), 0);
  for (int r = 0; r < height; r++) {
    for (int c = 0; c < width; c++) {
      // Column c goes to byte c / 8, bit c % 8, so column 10 of row 3 in a picture 16 wide is bit
      // 2 of byte 3 * 2 + 1 = 7. Clear pixels need no write because the buffer starts as zeros.
      if (pixel(r, c))
        b.bits[static_cast<size_t>(r * row_bytes + c / 8)] |= 1u << (c % 8);
    }
  }
  return b;
}

// Needs at least height rows of at least width characters; neither is checked. A character other
// than '#' counts as clear.
Tlm_Bitmap FromDrawing(const char *name, int width, const char *const *rows, int height) {
  return MakeBitmap(name, width, height, [&](int r, int c) { return rows[r][c] == '#'; });
}

const char *const kToolAttributes[16] = {
    "################", "#..............#", "#..............#", "#.############.#",
    "#.############.#", "#..............#", "#..............#", "#.############.#",
    "#.############.#", "#..............#", "#..............#", "#.############.#",
    "#.############.#", "#..............#", "#..............#", "################",
};
const char *const kStop[16] = {
    ".....######.....", "...##########...", "..############..", ".####......####.",
    ".###.##..##.###.", "####..####..####", "####...##...####", "####..####..####",
    "####.##..##.####", "###.##....##.###", "####........####", ".####......####.",
    ".##############.", "..############..", "...##########...", ".....######.....",
};
const char *const kFeet[16] = {
    "................", "..#.#...........", ".#.#.#..........", "..####..........",
    ".######.........", ".######....#.#..", ".######...#.#.#.", "..####.....####.",
    "..####....######", "...##.....######", "...........####.", "...........####.",
    "............##..", "................", "................", "................",
};
const char *const kWFeet[16] = {
    "................", "..#.#...........", ".#.#.#..........", "..####..........",
    ".######.........", ".######....#.#..", ".######...#.#.#.", "..####.....####.",
    "..####....######", "...##.....######", "...........####.", "...........####.",
    "............##..", "................", "#.#.#.#.#.#.#.#.", ".#.#.#.#.#.#.#.#",
};
const char *const kHourglass[16] = {
    "################", "################", ".#............#.", ".#............#.",
    "..#.########.#..", "...#.######.#...", "....#.####.#....", ".....#.##.#.....",
    ".....#....#.....", "....#..##..#....", "...#...##...#...", "..#..######..#..",
    ".#.##########.#.", ".#############.#", "################", "################",
};
const char *const kGrabLock[27] = {
    "..........#############..........", ".........###############.........",
    "........#####.......#####........", ".......####...........####.......",
    ".......###.............###.......", ".......###.............###.......",
    ".......###.............###.......", ".......###.............###.......",
    ".......###.............###.......", ".......###.............###.......",
    "...###########################...", "...###########################...",
    "...##.......................##...", "...##.......................##...",
    "...##..........#####........##...", "...##.........#######.......##...",
    "...##.........#######.......##...", "...##..........#####........##...",
    "...##...........###.........##...", "...##...........###.........##...",
    "...##...........###.........##...", "...##...........###.........##...",
    "...##.......................##...", "...##.......................##...",
    "...###########################...", "...###########################...",
    ".................................",
};

std::vector<Tlm_Bitmap> BuildPatterns() {
  std::vector<Tlm_Bitmap> all;
  for (int n = 1; n <= 14; n++) {
    const SquareForm order_small[4] = {kPlain, kHollow, kFramedCross, kCross};
    const SquareForm order_large[4] = {kPlain, kFramedCross, kHollow, kCross};
    // This affects just the place in the table: hollow comes before framed cross at sizes 1 and 2,
    // after it from 3 on.
    const SquareForm *order = n <= 2 ? order_small : order_large;
    for (int i = 0; i < 4; i++) {
      SquareForm form = order[i];
      const char *prefix = form == kPlain    ? "tlm_sq_"
                           : form == kHollow ? "tlm_sq_h"
                           : form == kCross  ? "tlm_sq_c"
                                             : "tlm_sq_x";
      all.push_back(MakeBitmap(prefix + std::to_string(n), n, n,
                               [&](int r, int c) { return SquarePixel(form, n, r, c); }));
    }
  }
  all.push_back(FromDrawing("toolAttributes", 16, kToolAttributes, 16));
  all.push_back(FromDrawing("stop", 16, kStop, 16));
  all.push_back(FromDrawing("feet", 16, kFeet, 16));
  all.push_back(FromDrawing("wfeet", 16, kWFeet, 16));
  all.push_back(FromDrawing("hourglass", 16, kHourglass, 16));
  all.push_back(FromDrawing("grablock", 33, kGrabLock, 27));
  return all;
}

}  // namespace

const std::vector<Tlm_Bitmap> &Tlm_BitmapPatterns(void) {
  static const std::vector<Tlm_Bitmap> patterns = BuildPatterns();
  return patterns;
}

// Compares whole names, case included. The name must not be NULL, because the std::string
// comparison reads it.
const Tlm_Bitmap *Tlm_FindBitmapPattern(const char *name) {
  for (const Tlm_Bitmap &b : Tlm_BitmapPatterns()) {
    if (b.name == name) return &b;
  }
  return nullptr;
}

void Tlm_RegisterBitmaps(Tcl_Interp *interp) {
  for (const Tlm_Bitmap &b : Tlm_BitmapPatterns()) {
    Tk_DefineBitmap(interp, Tk_GetUid(b.name.c_str()),
                    reinterpret_cast<const char *>(b.bits.data()), b.width, b.height);
  }
  // Tk_DefineBitmap leaves an error message when a name is already defined, as when this runs
  // twice; clearing it keeps that text out of the caller's result.
  Tcl_ResetResult(interp);
}
