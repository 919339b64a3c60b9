/* Environment store: the system's own table of environment-like variables
 * whose values are lists of path elements (the model search path and the
 * like). Owns the store, every variable's name and element texts. Nothing is
 * printed: refusals show only in the results. */
#ifndef TLM_UTILITIES_ENV_H
#define TLM_UTILITIES_ENV_H

/* Element separator of the text form of a list. */
constexpr char TLM_ENV_SEPARATOR = ';';

/* Creates the empty store with room for capacity variables (a negative
 * capacity counts as 0). Returns 0, or 1 when the store already exists or
 * cannot be created. Needs the list module's pool. */
int Tlm_InitEnvStore(int capacity);

/* Frees every variable, its name and elements, and the store. Does nothing
 * when there is no store. */
void Tlm_DestroyEnvStore(void);

/* Sets the variable name to the elements of the list text: leading white
 * space is skipped, elements end at ";" or the end of the text, lose their
 * trailing white space and keep inner blanks, and runs of white space and
 * ";" between elements are skipped. The name loses its outer white space and
 * must be non-empty with no white space inside. Returns 0 on success; 1 when
 * there is no store, name or list is NULL or empty, the name is refused, the
 * list begins with ";" (an empty element) or memory runs out. A refused call
 * leaves the old value in place. Neither text is kept. */
int Tlm_SetPathList(const char *name, const char *list);

/* As Tlm_SetPathList from one text "name = list": the name is what precedes
 * the first "=", the list what follows it. An empty list defines the variable
 * with no elements. Returns 0, or 1 when there is no store, text is NULL, has
 * no "=", the name is refused or the list is refused (the old value then
 * stays). */
int Tlm_PutEnv(const char *text);

/* Tlm_SetPathList with the value of the process environment variable name.
 * Returns 1 when it is unset or empty, else as Tlm_SetPathList. */
int Tlm_ImportEnvVar(const char *name);

/* Appends a copy of element, unchanged, to the variable name, creating the
 * variable when it does not exist (its name follows the rule of
 * Tlm_SetPathList). Duplicates are kept. Returns 0, or 1 when there is no
 * store, name or element is NULL or empty, or the name is refused. */
int Tlm_AppendPath(const char *name, const char *element);

/* The elements of the variable name as one heap block: an array of element
 * pointers ending with NULL, followed by the texts it points to; *count
 * receives the number of elements. NULL with *count -1 when there is no
 * store, name is NULL or memory runs out; NULL with *count 0 when name is
 * empty or unknown. The caller frees the block with one free(). A NULL count
 * is not written. */
char **Tlm_GetPathElements(const char *name, int *count);

/* The elements of the variable name joined by ";" as a new heap text, the
 * empty text for a variable with no elements. NULL when there is no store,
 * name is NULL, empty or unknown, or memory runs out. The caller frees it. */
char *Tlm_GetEnv(const char *name);

/* The names of all variables in sorted order as one heap block: an array of
 * name pointers ending with NULL, followed by copies of the names; *count
 * receives their number. NULL with *count -1 when there is no store or
 * memory runs out. The caller frees the block with one free(); it stays
 * valid whatever later happens to the store. A NULL count is not written. */
char **Tlm_GetEnvNames(int *count);

#endif
