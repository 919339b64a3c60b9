/* Type-definition writer. All text goes through Tlm_FPrintf/Tlm_FPutc; names
 * and values are only ever %s / %g / %ld arguments. */
#include "compiler/typewrite.h"

#include "compiler/childdesc.h"
#include "compiler/childlist.h"
#include "compiler/dimen.h"
#include "compiler/module.h"
#include "compiler/setinst.h"
#include "compiler/sets.h"
#include "compiler/statio.h"
#include "compiler/statlist.h"
#include "compiler/typedesc.h"
#include "utilities/print.h"

namespace {

// A set counts as an ATOM kind. The two definition writers read desc->u.atom once this returns
// true, so a kind added here must keep its data in that union member.
bool IsAtomKind(type_kind t) {
  return t == real_type || t == integer_type || t == boolean_type || t == symbol_type ||
         t == set_type;
}

// The counterpart for kinds whose data sits in desc->u.constant. Definitions of these kinds have a
// head but no statements, METHODS or END line.
bool IsConstantKind(type_kind t) {
  return t == real_constant_type || t == integer_constant_type ||
         t == boolean_constant_type || t == symbol_constant_type;
}

/* " REFINES %s" with a parent, else nothing. */
void WriteRefines(FILE *file, const TypeDescription *desc) {
  const TypeDescription *parent = GetRefinement(desc);
  if (parent != nullptr) Tlm_FPrintf(file, " REFINES %s", GetName(parent));
}

/* The statements, "METHODS", the METHODs and "END name;". */
void WriteBody(FILE *file, const TypeDescription *desc) {
  WriteStatementList(file, GetStatementList(desc), 4);
  // The METHODS line is written even when no method follows, because WriteProcedureList adds
  // nothing for an empty list.
  Tlm_FPrintf(file, "METHODS\n");
  WriteProcedureList(file, GetInitializationList(desc));
  Tlm_FPrintf(file, "END %s;\n", GetName(desc));
}

// A report for reading, not modelling-language text. Fields that an array is not expected to carry
// (universal flag, type flags, children, methods, statements) get a line just when they are set,
// so an ordinary array shows none of those lines.
void WriteArrayDump(FILE *file, const TypeDescription *desc) {
  Tlm_FPrintf(file, "%s\n", GetName(desc));
  if (GetUniversalFlag(desc) != 0) Tlm_FPrintf(file, "Unexpectedly UNIVERSAL\n");
  if (GetTypeFlags(desc) != 0) Tlm_FPrintf(file, "Flags = %d\n", GetTypeFlags(desc));
  if (GetRefinement(desc) != nullptr) {
    Tlm_FPrintf(file, "REFINES %s\n", GetName(GetRefinement(desc)));
  }
  // Unlike the fields above, the module is reported either way, since an array without one is
  // itself worth noting.
  if (GetModule(desc) != nullptr) {
    Tlm_FPrintf(file, "From %s\n", Tlm_ModuleName(GetModule(desc)));
  } else {
    Tlm_FPrintf(file, "Not defined in a module!\n");
  }
  if (GetChildList(desc) != nullptr) Tlm_FPrintf(file, "Has unexpected child list.\n");
  if (GetInitializationList(desc) != nullptr) {
    Tlm_FPrintf(file, "Has unexpected methods list.\n");
  }
  if (GetStatementList(desc) != nullptr)
    Tlm_FPrintf(file, "Has unexpected statement list.\n");
  Tlm_FPrintf(file, "Reference count %lu\n", GetRefCount(desc));
  if (GetArrayBaseType(desc) != nullptr) {
    Tlm_FPrintf(file, "Base type:  %s\n", GetName(GetArrayBaseType(desc)));
  }
  Tlm_FPrintf(file, "IsInt,IsRel,IsLog,IsWhen = %d %d %d %d\n", GetArrayBaseIsInt(desc),
              GetArrayBaseIsRelation(desc), GetArrayBaseIsLogRel(desc),
              GetArrayBaseIsWhen(desc));
  gl_list_t indices = GetArrayIndexList(desc);
  // One block is written per subscript level, in list order. A type with no levels gets a line of
  // its own, so that it cannot be mistaken for a dump that was cut short.
  unsigned long n = gl_length(indices);
  if (n == 0) {
    Tlm_FPrintf(file, "Array with no indices!\n");
    return;
  }
  for (unsigned long i = 1; i <= n; i++) {
    WriteIndexType(file, static_cast<const IndexType *>(gl_fetch(indices, i)));
  }
}

}  // namespace

void WriteProcedureList(FILE *file, gl_list_t methods) {
  unsigned long n = gl_length(methods);
  // gl lists count from 1, so the loop includes n. There is no NULL test here: a missing list is
  // skipped because its length comes back as 0.
  for (unsigned long i = 1; i <= n; i++) {
    WriteProcedure(file, static_cast<const Procedure *>(gl_fetch(methods, i)));
  }
}

void WriteChildren(FILE *file, const ChildList *children, const ChildDesc *descs) {
  unsigned long n = ChildListLength(children);
  if (n == 0) return;
  // Head and names share the same 20-column right-aligned field, which lines the values up under
  // VALUE as long as names fit in it.
  Tlm_FPrintf(file, "%20s VALUE\n", "CHILD");
  for (unsigned long i = 1; i <= n; i++) {
    Tlm_FPrintf(file, "%20s ", ChildListName(children, i));
    // The name list counts from 1 but descs is a plain array from 0, so child 1 has its
    // description in descs[0]. The array must hold at least n entries in the order of the names.
    const ChildDesc *d = &descs[i - 1];
    if (ChildDescType(d) == bad_child) {
      Tlm_FPrintf(g_error_stream, "WriteChildren called with bad_child of atom\n");
      Tlm_FPrintf(g_error_stream, " memory has been corrupted !\n");
      continue;
    }
    // Has to come before the switch, whose branches read a stored default and would print a
    // meaningless one for a child that was never assigned.
    if (!ValueAssigned(d)) {
      Tlm_FPrintf(file, "UNDEFINED\n");
      continue;
    }
    switch (ChildDescType(d)) {
      case real_child:
        Tlm_FPrintf(file, "%g\n", RealDefaultValue(d));
        break;
      case integer_child:
        // Tlm_FPrintf takes variable arguments, which are not converted to match the format, so
        // the cast must agree with %ld.
        Tlm_FPrintf(file, "%ld\n", static_cast<long>(IntegerDefault(d)));
        break;
      case boolean_child:
        Tlm_FPrintf(file, "%s\n", BooleanDefault(d) ? "TRUE" : "FALSE");
        break;
      case set_child:
        WriteInstSet(file, SetDefault(d));
        Tlm_FPrintf(file, "\n");
        break;
      case symbol_child:
        // Symbols are quoted in this table, while WriteDefaultValue writes them bare.
        Tlm_FPrintf(file, "'%s'\n", SymbolDefault(d));
        break;
      default:
        Tlm_FPrintf(g_error_stream, "WriteChildren called with bad_child of atom\n");
        Tlm_FPrintf(g_error_stream, " memory has been corrupted !\n");
        break;
    }
  }
}

void WriteRefinementList(FILE *file, gl_list_t refiners) {
  unsigned long n = gl_length(refiners);
  // Leaving before the opening text keeps a type without refiners from getting an empty comment.
  if (n == 0) return;
  Tlm_FPrintf(file, "\n(* DIRECT REFINEMENTS:");
  for (unsigned long i = 1; i <= n; i++) {
    // The line break goes before each name, so the closing mark follows the last one directly.
    // Refiners a and b give "(* DIRECT REFINEMENTS:", "a" and "b*)" on three lines; the caller
    // ends the last line.
    Tlm_FPrintf(file, "\n");
    WriteTypeName(file, static_cast<const TypeDescription *>(gl_fetch(refiners, i)));
  }
  Tlm_FPrintf(file, "*)");
}

void WriteTypeName(FILE *file, const TypeDescription *desc) {
  if (file == nullptr) return;
  if (desc == nullptr) {
    Tlm_FPrintf(file, "NULL_TYPE");
  } else {
    Tlm_FPrintf(file, "%s", GetName(desc));
  }
}

// Does not test whether a default was set; WriteDefinition asks AtomDefaulted or ConstantDefaulted
// first. ATOM and CONSTANT kinds need separate branches because their values live in different
// members of the union.
void WriteDefaultValue(FILE *file, const TypeDescription *desc) {
  switch (GetBaseType(desc)) {
    case real_type:
      Tlm_FPrintf(file, "%g", desc->u.atom.defval.real);
      break;
    case real_constant_type:
      Tlm_FPrintf(file, "%g", GetConstantDefReal(desc));
      break;
    case integer_type:
      Tlm_FPrintf(file, "%ld", GetIntDefault(desc));
      break;
    case integer_constant_type:
      Tlm_FPrintf(file, "%ld", GetConstantDefInteger(desc));
      break;
    case boolean_type:
      // A boolean ATOM keeps its default in the integer member of defval, so any nonzero value
      // reads as TRUE.
      Tlm_FPrintf(file, "%s", desc->u.atom.defval.integer != 0 ? "TRUE" : "FALSE");
      break;
    case boolean_constant_type:
      Tlm_FPrintf(file, "%s", GetConstantDefBoolean(desc) != 0 ? "TRUE" : "FALSE");
      break;
    case symbol_type:
      Tlm_FPrintf(file, "%s", GetSymDefault(desc));
      break;
    case symbol_constant_type:
      Tlm_FPrintf(file, "%s", GetConstantDefSymbol(desc));
      break;
    // A set ATOM lands here too, so one that is marked as defaulted is written with " DEFAULT *".
    default:
      Tlm_FPrintf(file, "*");
      break;
  }
}

void WriteIndexType(FILE *file, const IndexType *index) {
  // The NULL case is spelled out because a null pointer must not be passed for %s.
  if (GetIndexSetStr(index) != nullptr) {
    Tlm_FPrintf(file, "sptr = \"%s\"\n", GetIndexSetStr(index));
  } else {
    Tlm_FPrintf(file, "sptr = NULL\n");
  }
  Tlm_FPrintf(file, "int_index = %u\n", static_cast<unsigned>(GetIndexType(index)));
  Tlm_FPrintf(file, "set = ");
  WriteSet(file, GetIndexSet(index));
  Tlm_FPrintf(file, "\n");
}

namespace {

/* The head line of an ATOM or CONSTANT definition: the keyword, the name,
 * the REFINES clause, the dimension dimp of a real one and the default value
 * when it has one. */
void WriteValueTypeHead(FILE *file, const TypeDescription *desc, const char *keyword,
                        bool real, const Dimensions *dimp, bool defaulted) {
  Tlm_FPrintf(file, "%s %s", keyword, GetName(desc));
  WriteRefines(file, desc);
  // Callers pass dimp for whatever kind they have; it is looked at just for real kinds. A real
  // ATOM a that refines b with default 1.5 comes out as "ATOM a REFINES b DIMENSION ", its
  // dimensions, then " DEFAULT 1.5;".
  if (real) {
    Tlm_FPrintf(file, " DIMENSION ");
    WriteDimensions(file, dimp);
  }
  if (defaulted) {
    Tlm_FPrintf(file, " DEFAULT ");
    WriteDefaultValue(file, desc);
  }
  Tlm_FPrintf(file, ";\n");
}

}  // namespace

void WriteDefinition(FILE *file, const TypeDescription *desc) {
  if (GetUniversalFlag(desc) != 0) Tlm_FPrintf(file, "UNIVERSAL ");
  // The kind decides which union member may be read, so it is settled before u.atom or u.constant
  // is touched. ATOM and CONSTANT kinds return early, and the switch deals with the rest.
  type_kind t = GetBaseType(desc);
  if (IsAtomKind(t)) {
    WriteValueTypeHead(file, desc, "ATOM", t == real_type, desc->u.atom.dimp,
                       AtomDefaulted(desc));
    WriteBody(file, desc);
    WriteChildren(file, GetChildList(desc), GetChildDesc(desc));
    WriteRefinementList(file, GetRefiners(desc));
    Tlm_FPrintf(file, "\n");
    return;
  }
  if (IsConstantKind(t)) {
    WriteValueTypeHead(file, desc, "CONSTANT", t == real_constant_type,
                       desc->u.constant.dimp, ConstantDefaulted(desc));
    WriteRefinementList(file, GetRefiners(desc));
    Tlm_FPrintf(file, "\n");
    return;
  }
  switch (t) {
    case model_type: {
      Tlm_FPrintf(file, "MODEL %s", GetName(desc));
      const StatementList *params = GetModelParameterList(desc);
      // The lengths are tested first so that a model without parameters, or without conditions on
      // them, gets no empty parentheses.
      if (StatementListLength(params) > 0) {
        Tlm_FPrintf(file, "(\n");
        WriteStatementList(file, params, 4);
        Tlm_FPrintf(file, ")");
      }
      const StatementList *wheres = GetModelParameterWheres(desc);
      if (StatementListLength(wheres) > 0) {
        Tlm_FPrintf(file, " WHERE (\n");
        WriteStatementList(file, wheres, 4);
        Tlm_FPrintf(file, ")");
      }
      // Exactly one of three endings closes the head with ";": the parent with its reductions in
      // parentheses, the parent alone, or no parent at all. Reductions are values for the parent's
      // parameters, so they are looked up just when there is a parent.
      const TypeDescription *parent = GetRefinement(desc);
      if (parent != nullptr) {
        const StatementList *reductions = GetModelParameterReductions(desc);
        if (StatementListLength(reductions) > 0) {
          Tlm_FPrintf(file, " REFINES %s(\n", GetName(parent));
          WriteStatementList(file, reductions, 4);
          Tlm_FPrintf(file, ");\n");
        } else {
          Tlm_FPrintf(file, " REFINES %s;\n", GetName(parent));
        }
      } else {
        Tlm_FPrintf(file, ";\n");
      }
      const StatementList *absorbed = GetModelAbsorbedParameters(desc);
      if (StatementListLength(absorbed) > 0) {
        // These statements are wrapped in a language comment, which keeps them out of the model's
        // own statements when the text is read back.
        Tlm_FPrintf(file, "(* passed by value parameters fixed by definition:\n");
        WriteStatementList(file, absorbed, 4);
        Tlm_FPrintf(file, "*)\n");
      }
      WriteBody(file, desc);
      Tlm_FPrintf(file, "\n");
      break;
    }
    case patch_type: {
      // For a PATCH the refinement link holds the type being patched, hence FOR in place of
      // REFINES. A missing link is written as NULL_TYPE, the same word WriteTypeName uses.
      const TypeDescription *patched = GetRefinement(desc);
      Tlm_FPrintf(file, "PATCH %s FOR %s;\n", GetName(desc),
                  patched != nullptr ? GetName(patched) : "NULL_TYPE");
      WriteBody(file, desc);
      Tlm_FPrintf(file, "\n");
      break;
    }
    case relation_type:
    case logrel_type:
      // Both possible formats take one %s, so the single argument fits either keyword.
      Tlm_FPrintf(file, t == relation_type ? "RELATION %s" : "LOGRELATION %s",
                  GetName(desc));
      if (GetRefinement(desc) != nullptr) {
        Tlm_FPrintf(file, " REFINES %s;\n", GetName(GetRefinement(desc)));
      } else {
        Tlm_FPrintf(file, ";\n");
      }
      WriteBody(file, desc);
      WriteChildren(file, GetChildList(desc), GetChildDesc(desc));
      WriteRefinementList(file, GetRefiners(desc));
      Tlm_FPrintf(file, "\n");
      break;
    case when_type:
      // A WHEN gets its head line alone; no statements or METHODS are written for it.
      Tlm_FPrintf(file, "WHEN %s", GetName(desc));
      if (GetRefinement(desc) != nullptr) {
        Tlm_FPrintf(file, " REFINES %s;\n", GetName(GetRefinement(desc)));
      } else {
        Tlm_FPrintf(file, ";\n");
      }
      Tlm_FPrintf(file, "\n");
      break;
    case dummy_type:
      // The name is a fixed word and does not come from the description.
      Tlm_FPrintf(file, " %s (* no properties *)\n", "unSELECTed_part");
      break;
    case array_type:
      WriteArrayDump(file, desc);
      break;
    default:
      break;
  }
}

// A shorter relative of WriteDefinition: defaults, model parameters, METHODS, child tables and
// refiners are all left out, so the result shows differences and is not a full definition.
void WriteDiffDefinition(FILE *file, const TypeDescription *desc) {
  if (GetUniversalFlag(desc) != 0) Tlm_FPrintf(file, "UNIVERSAL ");
  type_kind t = GetBaseType(desc);
  const TypeDescription *parent = GetRefinement(desc);
  if (IsAtomKind(t)) {
    Tlm_FPrintf(file, "ATOM %s", GetName(desc));
    WriteRefines(file, desc);
    if (t == real_type) {
      Tlm_FPrintf(file, " DIMENSION ");
      WriteDimensions(file, desc->u.atom.dimp);
    }
    Tlm_FPrintf(file, ";\n");
    // The parent's list marks where the inherited statements end. Without a parent there is
    // nothing to subtract, so the whole list is written.
    if (parent != nullptr) {
      PrintStatementsAfter(file, GetStatementList(parent), GetStatementList(desc), 4);
    } else {
      WriteStatementList(file, GetStatementList(desc), 4);
    }
    Tlm_FPrintf(file, "END %s;\n", GetName(desc));
    return;
  }
  if (IsConstantKind(t)) {
    Tlm_FPrintf(file, "CONSTANT %s", GetName(desc));
    WriteRefines(file, desc);
    if (t == real_constant_type) {
      Tlm_FPrintf(file, " DIMENSION ");
      WriteDimensions(file, desc->u.constant.dimp);
    }
    // A CONSTANT has no statements to compare, so its head is the entire difference form and no
    // END line follows.
    Tlm_FPrintf(file, ";\n");
    return;
  }
  if (t == model_type) {
    Tlm_FPrintf(file, "MODEL %s", GetName(desc));
    if (parent != nullptr) {
      Tlm_FPrintf(file, " REFINES %s;\n", GetName(parent));
      PrintStatementsAfter(file, GetStatementList(parent), GetStatementList(desc), 4);
    } else {
      Tlm_FPrintf(file, ";\n");
      WriteStatementList(file, GetStatementList(desc), 4);
    }
    Tlm_FPrintf(file, "END %s;\n\n", GetName(desc));
  }
}
