/* Run-time loading of shared libraries: loads a library (optionally running a
 * named initialisation function in it), remembers it under the path it was
 * loaded from, finds its symbols by that path, and unloads it. Owns the list
 * of remembered libraries. All messages go to standard error. */
#ifndef TLM_UTILITIES_DYNALOAD_H
#define TLM_UTILITIES_DYNALOAD_H

/* Loads the library at path. When initfn is not NULL, the function of that
 * name (no arguments, int result, 0 meaning success) is called and the
 * library is remembered only if it returned 0. Returns 0 on success; 1 when
 * the library cannot be loaded, the function is missing (the library is
 * unloaded again) or the remember-entry cannot be allocated (nothing is then
 * loaded or run); otherwise the function's own nonzero result (the library
 * then stays loaded but is not remembered). A path already remembered is
 * reported and loaded again, giving a second entry. The path is copied. */
int Tlm_DynamicLoad(const char *path, const char *initfn);

/* The address of the symbol name in the newest library remembered under
 * path (compared character for character), or NULL with a message when path
 * or name is NULL, the path is not remembered or the symbol is not there.
 * The address stays valid until that library is unloaded. */
void *Tlm_DynamicSymbol(const char *path, const char *name);

/* Forgets the newest entry for path and unloads its library. Returns nonzero
 * when the loader unloaded it, 0 when the loader failed, or -3 with a message
 * when the path is not remembered. */
int Tlm_DynamicUnLoad(const char *path);

#endif
