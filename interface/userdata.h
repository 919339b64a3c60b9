/* User data: named records the scripts keep on the program side, above all
 * snapshots of the real values of a tree that are saved under a name and
 * restored later. Owns the table of records (31 buckets hashed on the id),
 * the creation counter that numbers new ids and the initialisation
 * counter. */
#ifndef TLM_INTERFACE_USERDATA_H
#define TLM_INTERFACE_USERDATA_H

#include <tcl.h>

#include <string>
#include <vector>

#include "utilities/list.h"

struct Instance;

/* Kinds of record, with the names the commands answer. */
enum UserDataKind {
  real_info = 0,  /* "real_info": saved real values */
  probe_info = 1, /* "probe_info": nothing held */
  inst_info = 2,  /* "inst_info": one instance */
  list_info = 3   /* "list_info": a list (elements not owned) */
};

/* One saved real: the instance (a REAL_INST or REAL_ATOM_INST) and its
 * value when saved. */
struct RealValuePair {
  struct Instance *instance;
  double value;
};

/* One record. Only the field of its kind is used. */
struct UserData {
  std::string id;                   /* the record's name, unique in the table */
  enum UserDataKind kind;           /* what it holds */
  std::vector<RealValuePair> pairs; /* real_info: the saved values */
  struct Instance *instance;        /* inst_info: the instance, or NULL */
  gl_list_t list;                   /* list_info: the list, or NULL */
  /* around a tree change: the full name of each pair's instance, or of the
   * inst_info instance (one name) */
  std::vector<std::string> names;
};

/* Number of buckets of the table. */
constexpr unsigned long USERDATA_BUCKETS = 31;

/* A new empty record of that id and kind, put at the head of its bucket;
 * the table owns it. NULL (nothing changes) when a record already has the
 * id. A kind outside the four is an internal error (Tlm_Panic). */
struct UserData *UserDataCreate(const char *id, enum UserDataKind kind);
/* The record of that id, or NULL. */
struct UserData *UserDataLookup(const char *id);
/* Takes the record of that id out of the table and frees it with what it
 * holds; nothing when there is none. */
void UserDataRemove(const char *id);
/* Appends to pairs one pair for every REAL_ATOM_INST and REAL_INST of the
 * tree below root (root included), each instance once, with its value (0
 * when unassigned). */
void UserDataSaveValues(struct Instance *root, std::vector<RealValuePair> *pairs);
/* The visitor of UserDataSaveValues: the pair of i, when it has one. */
void UserDataSaveValuesFunc(struct Instance *i, void *pairs);
/* Gives every pair of the real_info record its saved value back, or
 * refreshes the saved values from the instances; a record that is not
 * real_info or holds no pairs prints "Major error in
 * UserData_RestoreRealInfo\n" on the error stream and changes nothing. */
void UserData_RestoreRealInfo(struct UserData *record);
void UserData_UpdateRealInfo(struct UserData *record);

/* The seven commands. */
int Tlm_UserDataInitCmd(ClientData, Tcl_Interp *, int, const char *[]);
int Tlm_UserDataCreateCmd(ClientData, Tcl_Interp *, int, const char *[]);
int Tlm_UserDataDestroyCmd(ClientData, Tcl_Interp *, int, const char *[]);
int Tlm_UserDataSaveCmd(ClientData, Tcl_Interp *, int, const char *[]);
int Tlm_UserDataRestoreCmd(ClientData, Tcl_Interp *, int, const char *[]);
int Tlm_UserDataQueryCmd(ClientData, Tcl_Interp *, int, const char *[]);
int Tlm_UserDataPrintCmd(ClientData, Tcl_Interp *, int, const char *[]);

/* Reference steps (interface/instrefs). in_tree(i, data) answers whether i
 * lies in the tree that goes: the pairs of such instances are dropped and
 * an inst_info record forgets such an instance. */
void UserData_ForgetTree(bool (*in_tree)(struct Instance *i, void *data), void *data);
/* Before a tree changes: every pair and inst_info instance recorded by its
 * full name. After: each found again by that name, or dropped (an inst_info
 * record then holds NULL). The old instances are not read after the save.
 * FindAgain moves g_search_inst. */
void UserData_SaveNames(void);
void UserData_FindAgain(void);
/* Frees every record and sets both counters back to 0. */
void UserData_DestroyAll(void);

#endif
