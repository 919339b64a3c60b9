/* Compiler start-up and shut-down: the init routines of every service in
 * one order, the hook block, and the destroy routines in the order that
 * frees what refers to a service before the service itself. */
#include "compiler/compiler.h"

#include "compiler/atomdef.h"
#include "compiler/childlist.h"
#include "compiler/dimen.h"
#include "compiler/evaluate.h"
#include "compiler/evalue.h"
#include "compiler/expr.h"
#include "compiler/extfunc_builtins.h"
#include "compiler/extfunc_registry.h"
#include "compiler/fortable.h"
#include "compiler/instance_anon.h"
#include "compiler/instance_array.h"
#include "compiler/instance_check.h"
#include "compiler/instance_copy.h"
#include "compiler/instance_create.h"
#include "compiler/instance_destroy.h"
#include "compiler/instance_extvars.h"
#include "compiler/instance_hooks.h"
#include "compiler/instance_pending.h"
#include "compiler/instance_query.h"
#include "compiler/instance_relation.h"
#include "compiler/instance_save.h"
#include "compiler/instance_write.h"
#include "compiler/library.h"
#include "compiler/logrel_data.h"
#include "compiler/logrel_eval.h"
#include "compiler/logrel_query.h"
#include "compiler/logrel_write.h"
#include "compiler/modeldef.h"
#include "compiler/module.h"
#include "compiler/name.h"
#include "compiler/notes.h"
#include "compiler/numlist.h"
#include "compiler/parser.h"
#include "compiler/prototype.h"
#include "compiler/relation_bintoken.h"
#include "compiler/relation_build.h"
#include "compiler/relation_copy.h"
#include "compiler/relation_data.h"
#include "compiler/relation_io.h"
#include "compiler/relation_query.h"
#include "compiler/scanner.h"
#include "compiler/setinst.h"
#include "compiler/sets.h"
#include "compiler/statement.h"
#include "compiler/statlist.h"
#include "compiler/symtab.h"
#include "compiler/typedesc.h"
#include "compiler/units.h"
#include "utilities/env.h"
#include "utilities/signals.h"

void IgnoreInstanceDeleted(struct Instance *, InterfacePtr) {}
void IgnoreInstanceReplaced(InterfacePtr, struct Instance *, struct Instance *) {}

namespace {

/* The prototype library and the instance dump destroy the instances they
 * own as top instances. */
void DestroyTopInstance(struct Instance *i) { DestroyInstance(i, nullptr); }

/* FindType with the constant result the statement layer asks for. */
const TypeDescription *FindTypeForStatements(Symbol name) { return FindType(name); }

/* The hook block. A hook exists only where a lower layer must call an upper
 * one that it may not include; each is installed here (on), once, after
 * every service it reaches has started, and cleared here at shut-down. */
void SetLayerHooks(bool on) {
  /* Statements (syntax) may not include the type library: CompareISStatements
   * and the argument count of an IS_A's type reach it through these. */
  g_stat_find_type_hook = on ? FindTypeForStatements : nullptr;
  g_stat_more_refined_hook = on ? MoreRefined : nullptr;
  g_stat_model_arg_count_hook = on ? GetModelParameterCount : nullptr;
  /* Modules (syntax) may not include the type library: the module list asks
   * it which types a module defines. */
  g_module_types_hook = on ? TypesInModule : nullptr;
  /* The lexer (syntax) may not include the parser: at the end of the input
   * it asks which definition is still open. */
  g_scan_open_type_hook = on ? ParserOpenTypeName : nullptr;
  /* The prototype library and the instance dump (types) may not include the
   * instance tree: they name the instances they file and destroy the ones
   * they drop through these. Shut-down clears them after both stores are
   * destroyed. */
  g_prototype_type_name_hook = on ? InstanceType : nullptr;
  g_prototype_destroy_hook = on ? DestroyTopInstance : nullptr;
  /* The instance tree may not include the relation code: deleting a
   * relation instance destroys its record through this. Shut-down clears
   * it after the last instance is gone. */
  g_relation_destroy_hook = on ? DestroyRelation : nullptr;
  /* The same holds for the redirection of a relation's variables when an
   * instance is merged, refined or destroyed, one routine per relation
   * form, and for the copy of a relation record when a tree is copied. */
  g_token_pointers_hook = on ? ModifyTokenRelationPointers : nullptr;
  g_glassbox_pointers_hook = on ? ModifiyRelationPointers : nullptr;
  g_blackbox_pointers_hook = on ? ModifyBlackBoxRelPointers : nullptr;
  g_relation_vars_hook = on ? RelationVarList : nullptr;
  g_relation_data_hook = on ? RelationDataInstance : nullptr;
  g_relation_copy_hook = on ? CopyRelationByReference : nullptr;
  /* The instance tree may not include the logical-relation code: deleting,
   * re-pointing and copying logical relations go through these. Shut-down
   * clears them after the last instance is gone. */
  g_logrel_destroy_hook = on ? DestroyLogRelation : nullptr;
  g_logrel_bvars_hook = on ? LogRelBoolVarList : nullptr;
  g_logrel_satrels_hook = on ? LogRelSatRelList : nullptr;
  g_logrel_modify_hook = on ? ModifiyLogRelPointers : nullptr;
  g_logrel_copy_hook = on ? CopyLogRelByReference : nullptr;
  /* The instance writers may not include the logical-relation writers:
   * WriteInstance describes logical relations and WHENs through these. */
  g_logrel_describe_hook = on ? WriteLogRelDescription : nullptr;
  g_when_write_hook = on ? WriteWhen : nullptr;
  /* The instance writers may not include the relation writers: the
   * description of a relation instance takes its relation part from them. */
  g_relation_description_hook = on ? WriteRelationDescription : nullptr;
  /* The anonymous-type copying (instances) may not include the relation
   * code: it reads a prototype relation's variables through
   * g_relation_vars_hook (above) and has the copy's record made by
   * reference through this. */
  g_anon_relation_copy_hook = on ? CopyAnonRelationByReference : nullptr;
  /* The evaluator (values) may not include the relation code: it reaches
   * the relations a SATISFIED term names through this. */
  g_eval_satisfied_func = on ? InstanceEvaluateSatisfiedName : nullptr;
  /* The instance statistics may not include the relation code: they count
   * the terms and variables of token relations through these. */
  g_stat_relation_length_hook = on ? RelationLength : nullptr;
  g_stat_relation_var_count_hook = on ? RelationVarCount : nullptr;
  /* The whole-tree save (instances) may not include the logical-relation
   * writers: it writes the $LOGRELATION record through this. */
  g_save_logrelation_hook = on ? SaveLogRelation : nullptr;
}

/* The instance tree may not include what owns an interface pointer (the
 * command layer, the solver analysis): it reports destroyed and replaced
 * instances through these. Nothing holds an interface pointer yet, so the
 * do-nothing functions are installed. */
void SetInstanceHooks(bool on) {
  g_instance_destroy_hook = on ? IgnoreInstanceDeleted : nullptr;
  g_instance_move_hook = on ? IgnoreInstanceReplaced : nullptr;
}

}  // namespace

/* The step numbers below are the places in the whole start-up and
 * shut-down orders; a number left out belongs to a service not built yet,
 * whose init or destroy call goes in at that place. */

int Tlm_CompilerInit(int simplify) {
  if (simplify != 0) g_simplify_relations = 1;
  /* 1. list-head recycle bins and the list-head pool */
  gl_init();
  gl_init_pool();
  /* 2. signal handler stacks */
  Tlm_SignalInit();
  /* 3. the environment store */
  Tlm_InitEnvStore(10);
  /* 4. Name and Expr nodes, Statement and StatementList records */
  name_init_pool();
  exprs_init_pool();
  statement_init_pool();
  statlist_init_pool();
  /* 5. parameter-pending records */
  ppe_init_pool();
  /* 6. Set nodes */
  sets_init_pool();
  /* 7. the relation writers' stack entries */
  RelationIO_init_pool();
  /* 8. set values */
  InitSetManager();
  /* 9. evaluation values */
  InitValueManager();
  /* 10. the term pools and token buffers of the relation and the
   * logical-relation instantiators */
  InitRelInstantiator();
  InitLogRelInstantiator();
  /* 11. pending-list entries */
  InitPendingPool();
  /* 12. array-child records */
  InitInstanceNanny();
  /* 13. dimensions, symbols, the base-type names, units */
  InitDimenList();
  InitSymbolTable();
  DefineBaseTypeNames();
  InitUnitsTable();
  /* 14. the NOTES key symbols and the two standing databases */
  InitNotesDatabase(nullptr);
  InitNotesDatabase(GetNotesLoadedLibrariesId());
  InitNotesDatabase(GetNotesAllFilesId());
  /* 15. the external-function registry and the built-in functions */
  InitExtFuncLibrary();
  RegisterBuiltinUserFunctions();
  /* 16. the instance dump, the prototype library, the type library */
  InitInstanceDump();
  InitPrototypeLibrary();
  InitTypeLibrary();
  /* 17. the universal table */
  SetUniversalTable(CreateUniversalTable());
  /* 18. the fundamental types */
  DefineFundamentalTypes();
  /* 19. the hooks; and the MODEL definer, which crosses no layer (the
   * parser calls it directly) but which a test may have replaced to see what
   * the parser hands on */
  SetLayerHooks(true);
  SetInstanceHooks(true);
  g_parser_model_definer = CreateModelTypeDef;
  /* 20. the simulation list */
  g_simulation_list = gl_create(10);
  return 0;
}

void Tlm_CompilerDestroy(void) {
  /* 1. every simulation (instance trees refer to everything below), and an
   * external relation table that no simulation took */
  DestroySimulations();
  ClearCurrentExtVarTable();
  /* 2. the instance hooks */
  SetInstanceHooks(false);
  /* 3. the METHODs defined for all types */
  SetUniversalProcedures(nullptr);
  /* 4. the universal table (its pairs; the instances went with their trees) */
  DestroyUniversalTable(GetUniversalTable());
  SetUniversalTable(nullptr);
  /* 5. the instance dump */
  DestroyInstanceDump();
  /* 6. forget the child names already reported missing */
  WriteChildMissing(nullptr, nullptr, nullptr);
  /* 7. what the last parse left, prototypes, then types */
  ParserDestroyState();
  DestroyPrototypeLibrary();
  DestroyTypeLibrary();
  /* 8. the temporaries */
  DestroyTempList();
  /* 9. notes, units, dimensions */
  DestroyNotesDatabase(NOTES_ALL_DATABASES);
  DestroyUnitsTable();
  DestroyDimenList();
  /* 10. modules, with the GLOBAL statements of string modules */
  Tlm_DestroyModules(DestroyModuleStatementList);
  /* 11. symbols (valid until here) and the lexer's token copy */
  DestroySymbolTable();
  DestroyStringSpace();
  FreeTokenCopyBuffer();
  /* 12. the external-function registry (its records' names are gone) */
  DestroyExtFuncLibrary();
  /* 13. recycled FOR-index records */
  FreeForVarRecycle();
  /* 14. set values, evaluation values */
  DestroySetManager();
  DestroyValueManager();
  /* 15. the term pools and token buffers of the relation and
   * logical-relation instantiators; then forget the compiled-relation
   * libraries (they stay loaded) and the code-generation options */
  DestroyRelInstantiator();
  DestroyLogRelInstantiator();
  BinTokenClearTables();
  /* 16. pending-list entries, array-child records */
  DestroyPendingPool();
  DestroyInstanceNanny();
  /* 17. the environment store */
  Tlm_DestroyEnvStore();
  /* 18. the blocks of integer range lists */
  NumpairShutdown();
  /* 19. the relation writers' stack entries; Set, Expr and Name nodes;
   * Statement and StatementList records */
  RelationIO_destroy_pool();
  sets_destroy_pool();
  ppe_destroy_pool();
  exprs_destroy_pool();
  name_destroy_pool();
  statement_destroy_pool();
  statlist_destroy_pool();
  /* 20. signal handler stacks */
  Tlm_SignalDestroy();
  /* 21. list-head bins, then the list-head pool */
  gl_empty_bins();
  gl_destroy_pool();
  /* 22. kept evaluation stacks */
  FreeEvaluationStacks();
  /* 23. the lexer's input buffer */
  DeleteCurrentScanBuffer();
  SetLayerHooks(false);
}
