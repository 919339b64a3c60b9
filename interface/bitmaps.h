/* The built-in bitmaps that the GUI scripts use by name: squares of sizes 1
 * to 14 in four forms, five 16x16 pictures and a padlock. Owns the pattern
 * bytes, which Tk reads for as long as it runs. */
#ifndef TLM_INTERFACE_BITMAPS_H
#define TLM_INTERFACE_BITMAPS_H

#include <tcl.h>

#include <string>
#include <vector>

/* One bitmap in X bitmap form: rows padded to whole bytes, the first pixel
 * of a row in the least significant bit. */
struct Tlm_Bitmap {
  std::string name;
  int width;
  int height;
  std::vector<unsigned char> bits;
};

/* Every built-in bitmap, in the order of definition. Built once; the
 * storage lives until the process ends. */
const std::vector<Tlm_Bitmap> &Tlm_BitmapPatterns(void);

/* The pattern named, or NULL. */
const Tlm_Bitmap *Tlm_FindBitmapPattern(const char *name);

/* Defines every built-in bitmap with Tk (Tk_Init must have run); a single
 * definition that fails is ignored. */
void Tlm_RegisterBitmaps(Tcl_Interp *interp);

#endif
