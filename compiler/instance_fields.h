/* Field access shared by the instance-tree modules: where each kind keeps
 * its type, parent list, clique link, scratch and visit numbers, WHEN list
 * and child pointers. Only the instance_*.cc files include this; every
 * other module goes through the accessor operations. Each helper answers
 * NULL for a kind that has no such field. */
#ifndef TLM_COMPILER_INSTANCE_FIELDS_H
#define TLM_COMPILER_INSTANCE_FIELDS_H

#include <cstddef>

#include "compiler/childlist.h"
#include "compiler/instance_types.h"
#include "compiler/typedesc.h"
#include "utilities/list.h"
#include "utilities/print.h"

namespace instance_fields {

template <typename T>
inline T *As(struct Instance *i) {
  return reinterpret_cast<T *>(i);
}

/* The record size of a kind that has child pointers after its record
 * (atoms, relations, logical relations); 0 for every other kind. */
inline size_t RecordSize(unsigned int k) {
  switch (k) {
    case REAL_ATOM_INST:
      return sizeof(RealAtomInstance);
    case INTEGER_ATOM_INST:
      return sizeof(IntegerAtomInstance);
    case BOOLEAN_ATOM_INST:
      return sizeof(BooleanAtomInstance);
    case SYMBOL_ATOM_INST:
      return sizeof(SymbolAtomInstance);
    case SET_ATOM_INST:
      return sizeof(SetAtomInstance);
    case REL_INST:
      return sizeof(RelationInstance);
    case LREL_INST:
      return sizeof(LogRelInstance);
    default:
      return 0;
  }
}

/* The type of any non-fundamental kind; NULL for fundamentals and words
 * that are no kind. */
inline struct TypeDescription *DescOf(struct Instance *i) {
  switch (i->t) {
    case MODEL_INST:
      return As<ModelInstance>(i)->desc;
    case ARRAY_INT_INST:
    case ARRAY_ENUM_INST:
      return As<ArrayInstance>(i)->desc;
    case SIM_INST:
      return As<SimInstance>(i)->desc;
    case DUMMY_INST:
      return As<DummyInstance>(i)->desc;
    case REAL_ATOM_INST:
    case INTEGER_ATOM_INST:
    case BOOLEAN_ATOM_INST:
    case SYMBOL_ATOM_INST:
    case SET_ATOM_INST:
      return As<CommonAtomInstance>(i)->desc;
    case REAL_CONSTANT_INST:
      return As<RealConstantInstance>(i)->desc;
    case BOOLEAN_CONSTANT_INST:
      return As<BooleanConstantInstance>(i)->desc;
    case INTEGER_CONSTANT_INST:
      return As<IntegerConstantInstance>(i)->desc;
    case SYMBOL_CONSTANT_INST:
      return As<SymbolConstantInstance>(i)->desc;
    case REL_INST:
      return As<RelationInstance>(i)->desc;
    case LREL_INST:
      return As<LogRelInstance>(i)->desc;
    case WHEN_INST:
      return As<WhenInstance>(i)->desc;
    default:
      return nullptr;
  }
}

/* The parent-list field of models, arrays, atoms and constants. */
inline gl_list_t *ParentListField(struct Instance *i) {
  switch (i->t) {
    case MODEL_INST:
      return &As<ModelInstance>(i)->parents;
    case ARRAY_INT_INST:
    case ARRAY_ENUM_INST:
      return &As<ArrayInstance>(i)->parents;
    case REAL_ATOM_INST:
    case INTEGER_ATOM_INST:
    case BOOLEAN_ATOM_INST:
    case SYMBOL_ATOM_INST:
    case SET_ATOM_INST:
      return &As<CommonAtomInstance>(i)->parents;
    case REAL_CONSTANT_INST:
      return &As<RealConstantInstance>(i)->parents;
    case BOOLEAN_CONSTANT_INST:
      return &As<BooleanConstantInstance>(i)->parents;
    case INTEGER_CONSTANT_INST:
      return &As<IntegerConstantInstance>(i)->parents;
    case SYMBOL_CONSTANT_INST:
      return &As<SymbolConstantInstance>(i)->parents;
    default:
      return nullptr;
  }
}

/* The two parent slots of relations, logical relations and WHENs. */
inline struct Instance **ParentSlots(struct Instance *i) {
  switch (i->t) {
    case REL_INST:
      return As<RelationInstance>(i)->parent;
    case LREL_INST:
      return As<LogRelInstance>(i)->parent;
    case WHEN_INST:
      return As<WhenInstance>(i)->parent;
    default:
      return nullptr;
  }
}

/* The clique link of atoms, constants and models. */
inline struct Instance **CliqueField(struct Instance *i) {
  switch (i->t) {
    case MODEL_INST:
      return &As<ModelInstance>(i)->alike_ptr;
    case REAL_ATOM_INST:
    case INTEGER_ATOM_INST:
    case BOOLEAN_ATOM_INST:
    case SYMBOL_ATOM_INST:
    case SET_ATOM_INST:
      return &As<CommonAtomInstance>(i)->alike_ptr;
    case REAL_CONSTANT_INST:
      return &As<RealConstantInstance>(i)->alike_ptr;
    case BOOLEAN_CONSTANT_INST:
      return &As<BooleanConstantInstance>(i)->alike_ptr;
    case INTEGER_CONSTANT_INST:
      return &As<IntegerConstantInstance>(i)->alike_ptr;
    case SYMBOL_CONSTANT_INST:
      return &As<SymbolConstantInstance>(i)->alike_ptr;
    default:
      return nullptr;
  }
}

/* The scratch number of every non-fundamental kind. */
inline int *TmpNumField(struct Instance *i) {
  switch (i->t) {
    case MODEL_INST:
      return &As<ModelInstance>(i)->tmp_num;
    case ARRAY_INT_INST:
    case ARRAY_ENUM_INST:
      return &As<ArrayInstance>(i)->tmp_num;
    case SIM_INST:
      return &As<SimInstance>(i)->tmp_num;
    case DUMMY_INST:
      return &As<DummyInstance>(i)->tmp_num;
    case REAL_ATOM_INST:
    case INTEGER_ATOM_INST:
    case BOOLEAN_ATOM_INST:
    case SYMBOL_ATOM_INST:
    case SET_ATOM_INST:
      return &As<CommonAtomInstance>(i)->tmp_num;
    case REAL_CONSTANT_INST:
    case BOOLEAN_CONSTANT_INST:
    case INTEGER_CONSTANT_INST:
    case SYMBOL_CONSTANT_INST:
      return &As<RealConstantInstance>(i)->tmp_num;
    case REL_INST:
      return &As<RelationInstance>(i)->tmp_num;
    case LREL_INST:
      return &As<LogRelInstance>(i)->tmp_num;
    case WHEN_INST:
      return &As<WhenInstance>(i)->tmp_num;
    default:
      return nullptr;
  }
}

/* The visit number of every kind a walk can reach once per pass. */
inline int *VisitField(struct Instance *i) {
  switch (i->t) {
    case MODEL_INST:
      return &As<ModelInstance>(i)->visit;
    case ARRAY_INT_INST:
    case ARRAY_ENUM_INST:
      return &As<ArrayInstance>(i)->visit;
    case DUMMY_INST:
      return &As<DummyInstance>(i)->visit;
    case REAL_ATOM_INST:
    case INTEGER_ATOM_INST:
    case BOOLEAN_ATOM_INST:
    case SYMBOL_ATOM_INST:
    case SET_ATOM_INST:
      return &As<CommonAtomInstance>(i)->visit;
    case REAL_CONSTANT_INST:
    case BOOLEAN_CONSTANT_INST:
    case INTEGER_CONSTANT_INST:
    case SYMBOL_CONSTANT_INST:
      return &As<RealConstantInstance>(i)->visit;
    case REL_INST:
      return &As<RelationInstance>(i)->visit;
    case LREL_INST:
      return &As<LogRelInstance>(i)->visit;
    case WHEN_INST:
      return &As<WhenInstance>(i)->visit;
    default:
      return nullptr;
  }
}

/* The WHEN list of the kinds a WHEN can refer to. */
inline gl_list_t *WhensField(struct Instance *i) {
  switch (i->t) {
    case MODEL_INST:
      return &As<ModelInstance>(i)->whens;
    case INTEGER_ATOM_INST:
      return &As<IntegerAtomInstance>(i)->whens;
    case BOOLEAN_ATOM_INST:
      return &As<BooleanAtomInstance>(i)->whens;
    case SYMBOL_ATOM_INST:
      return &As<SymbolAtomInstance>(i)->whens;
    case BOOLEAN_CONSTANT_INST:
      return &As<BooleanConstantInstance>(i)->whens;
    case INTEGER_CONSTANT_INST:
      return &As<IntegerConstantInstance>(i)->whens;
    case SYMBOL_CONSTANT_INST:
      return &As<SymbolConstantInstance>(i)->whens;
    case REL_INST:
      return &As<RelationInstance>(i)->whens;
    case LREL_INST:
      return &As<LogRelInstance>(i)->whens;
    case WHEN_INST:
      return &As<WhenInstance>(i)->whens;
    default:
      return nullptr;
  }
}

/* The logical-relation list of boolean atoms, relations and logical
 * relations. */
inline gl_list_t *LogRelsField(struct Instance *i) {
  switch (i->t) {
    case BOOLEAN_ATOM_INST:
      return &As<BooleanAtomInstance>(i)->logrelations;
    case REL_INST:
      return &As<RelationInstance>(i)->logrels;
    case LREL_INST:
      return &As<LogRelInstance>(i)->logrels;
    default:
      return nullptr;
  }
}

/* The interface-pointer field of every non-fundamental kind. */
inline InterfacePtr *InterfaceField(struct Instance *i) {
  switch (i->t) {
    case MODEL_INST:
      return &As<ModelInstance>(i)->interface_ptr;
    case ARRAY_INT_INST:
    case ARRAY_ENUM_INST:
      return &As<ArrayInstance>(i)->interface_ptr;
    case SIM_INST:
      return &As<SimInstance>(i)->interface_ptr;
    case DUMMY_INST:
      return &As<DummyInstance>(i)->interface_ptr;
    case REAL_ATOM_INST:
    case INTEGER_ATOM_INST:
    case BOOLEAN_ATOM_INST:
    case SYMBOL_ATOM_INST:
    case SET_ATOM_INST:
      return &As<CommonAtomInstance>(i)->interface_ptr;
    case REAL_CONSTANT_INST:
    case BOOLEAN_CONSTANT_INST:
    case INTEGER_CONSTANT_INST:
    case SYMBOL_CONSTANT_INST:
      return &As<RealConstantInstance>(i)->interface_ptr;
    case REL_INST:
    case LREL_INST:
    case WHEN_INST:
      return &As<RelationInstance>(i)->interface_ptr;
    default:
      return nullptr;
  }
}

/* The child pointers of atoms, relations, logical relations and models,
 * with their number (the length of the type's ChildList); NULL and 0 for
 * other kinds. */
inline struct Instance **ChildSlots(struct Instance *i, unsigned long *n) {
  *n = 0;
  if (i->t == MODEL_INST) {
    struct ModelInstance *m = As<ModelInstance>(i);
    *n = ChildListLength(GetChildList(m->desc));
    return ModelChildPtrs(m);
  }
  size_t rec = RecordSize(i->t);
  if (rec == 0) return nullptr;
  *n = ChildListLength(GetChildList(DescOf(i)));
  return ChildPtrsAfter(i, rec);
}

/* The assignment count and depth of real, integer and boolean atoms and
 * children; false for every other kind. */
struct AssignmentFields {
  unsigned int *count; /* times the value was set */
  int *depth;          /* depth of the last set, -1 for a default or none */
};
inline bool GetAssignmentFields(struct Instance *i, AssignmentFields *a) {
  switch (i->t) {
    case REAL_INST:
      *a = {&As<RealInstance>(i)->assigned, &As<RealInstance>(i)->depth};
      return true;
    case INTEGER_INST:
      *a = {&As<IntegerInstance>(i)->assigned, &As<IntegerInstance>(i)->depth};
      return true;
    case BOOLEAN_INST:
      *a = {&As<BooleanInstance>(i)->assigned, &As<BooleanInstance>(i)->depth};
      return true;
    case REAL_ATOM_INST:
      *a = {&As<RealAtomInstance>(i)->assigned, &As<RealAtomInstance>(i)->depth};
      return true;
    case INTEGER_ATOM_INST:
      *a = {&As<IntegerAtomInstance>(i)->assigned, &As<IntegerAtomInstance>(i)->depth};
      return true;
    case BOOLEAN_ATOM_INST:
      *a = {&As<BooleanAtomInstance>(i)->assigned, &As<BooleanAtomInstance>(i)->depth};
      return true;
    default:
      return false;
  }
}

/* Copies the value of src into dst, two instances of one value kind (real,
 * integer or boolean, atom or child in any pairing); with_count also the
 * assignment count, with_depth the depth. */
inline void CopyAssignedValue(struct Instance *dst, struct Instance *src, bool with_count,
                              bool with_depth) {
  switch (dst->t) {
    case REAL_INST:
      As<RealInstance>(dst)->value = src->t == REAL_INST
                                         ? As<RealInstance>(src)->value
                                         : As<RealAtomInstance>(src)->value;
      break;
    case REAL_ATOM_INST:
      As<RealAtomInstance>(dst)->value = src->t == REAL_INST
                                             ? As<RealInstance>(src)->value
                                             : As<RealAtomInstance>(src)->value;
      break;
    case INTEGER_INST:
      As<IntegerInstance>(dst)->value = src->t == INTEGER_INST
                                            ? As<IntegerInstance>(src)->value
                                            : As<IntegerAtomInstance>(src)->value;
      break;
    case INTEGER_ATOM_INST:
      As<IntegerAtomInstance>(dst)->value = src->t == INTEGER_INST
                                                ? As<IntegerInstance>(src)->value
                                                : As<IntegerAtomInstance>(src)->value;
      break;
    case BOOLEAN_INST:
      As<BooleanInstance>(dst)->value = src->t == BOOLEAN_INST
                                            ? As<BooleanInstance>(src)->value
                                            : As<BooleanAtomInstance>(src)->value;
      break;
    case BOOLEAN_ATOM_INST:
      As<BooleanAtomInstance>(dst)->value = src->t == BOOLEAN_INST
                                                ? As<BooleanInstance>(src)->value
                                                : As<BooleanAtomInstance>(src)->value;
      break;
    default:
      Tlm_Panic(2, "CopyAssignedValue", "Not a value kind.\n");
  }
  AssignmentFields d{}, s{};
  GetAssignmentFields(dst, &d);
  GetAssignmentFields(src, &s);
  if (with_count) *d.count = *s.count;
  if (with_depth) *d.depth = *s.depth;
}

/* The dimensions field of real atoms and real children; NULL otherwise. */
inline const Dimensions **RealDimsField(struct Instance *i) {
  if (i->t == REAL_INST) return &As<RealInstance>(i)->dimen;
  if (i->t == REAL_ATOM_INST) return &As<RealAtomInstance>(i)->dimen;
  return nullptr;
}

/* The symbol of symbol atoms and children, the set of set atoms and
 * children; NULL for other kinds. */
inline Symbol *SymbolField(struct Instance *i) {
  if (i->t == SYMBOL_INST) return &As<SymbolInstance>(i)->value;
  if (i->t == SYMBOL_ATOM_INST) return &As<SymbolAtomInstance>(i)->value;
  return nullptr;
}
inline struct SetInstValue **SetField(struct Instance *i) {
  if (i->t == SET_INST) return &As<SetInstance>(i)->list;
  if (i->t == SET_ATOM_INST) return &As<SetAtomInstance>(i)->list;
  return nullptr;
}

/* A new list, or the end of the program with a message naming the caller:
 * a constructor never goes on without the list it needs. */
inline gl_list_t NewList(unsigned long capacity, const char *who) {
  gl_list_t l = gl_create(capacity);
  if (l == nullptr) Tlm_Panic(2, who, "Unable to allocate a list for the instance.\n");
  return l;
}

}  // namespace instance_fields

#endif
