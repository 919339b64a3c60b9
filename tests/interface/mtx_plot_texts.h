// The usage text the incidence plot prints after every argument refusal,
// shared by its in-process and console-mode tests.
#ifndef TLM_TESTS_INTERFACE_MTX_PLOT_TEXTS_H
#define TLM_TESTS_INTERFACE_MTX_PLOT_TEXTS_H

namespace mtx_plot_test {

inline constexpr char kUsage[] =
    "\nmtx_gui_plot_incidence <sf xoff yoff cname bmfg bmbg ra ca va ea>\n"
    "\tsf is a bitmap size number 1-14\n"
    "\txoff is upper left x position (pixels) \n"
    "\tyoff is upper left y position (pixels) \n"
    "\tcname is the name of an existing tk canvas\n"
    "\tbmfg is the bitmap foreground color\n"
    "\tbmbg is the bitmap background color\n"
    "\tra, ca, va, ea are global arrays of index info\n"
    "\tSee MtxProc for more details if needed.\n";

}  // namespace mtx_plot_test

#endif
