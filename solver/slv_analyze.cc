/* Problem analysis: a census of the subtree, a classification that gives
 * each instance of interest a working record (ip) through its interface
 * pointer, a model pass that lists relations, logical relations and WHENs
 * under the models holding them, and the creation of the solver records,
 * incidences, WHENs and boundaries that are handed to the system. */
#include "solver/slv_analyze.h"

#include <cassert>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "compiler/expr.h"
#include "compiler/extfunc_call.h"
#include "compiler/instance_enum.h"
#include "compiler/instance_query.h"
#include "compiler/instance_relation.h"
#include "compiler/instance_value.h"
#include "compiler/instance_visit.h"
#include "compiler/instance_whencase.h"
#include "compiler/instance_write.h"
#include "compiler/logrel_eval.h"
#include "compiler/logrel_query.h"
#include "compiler/relation_query.h"
#include "compiler/sets.h"
#include "compiler/symtab.h"
#include "solver/slv_analyze_internal.h"
#include "solver/slv_system.h"
#include "solver/slv_whencfg.h"
#include "utilities/print.h"

/* The module path of the analysis' messages. */
static const char *const kModule = "solver/analyze";

namespace {

/* What an ip stands for. */
enum IpKind : uint8_t { IP_VAR, IP_DIS, IP_MODEL, IP_REL, IP_LOGREL, IP_WHEN };

/* Working record of one classified instance. */
struct Ip {
  struct Instance *inst; /* the instance */
  void *record;          /* its solver record, NULL until made */
  // ListUnderModel takes a nonzero value as proof that the part is already listed, so nothing may
  // set it earlier. The records store this number less one: 1 here becomes model 0 in the record.
  int32_t model;         /* 1-based model number (0: none yet) */
  int32_t value;         /* discrete value */
  IpKind what;           /* what the ip stands for */
  int8_t dkind;          /* discrete: -1 symbol, 0 boolean, 1 integer */
  int8_t objsense;       /* relation: -1 maximise, 1 minimise, 0 none */
  uint8_t incident;      /* variable: occurs in a relation */
  uint8_t fixed;         /* variable or discrete: fixed */
  uint8_t solvervar;     /* variable: a solver_var */
  uint8_t basis;         /* variable: its child basis */
  uint8_t constant;      /* discrete: a constant */
  uint8_t inlogrel;      /* discrete: occurs in a logical relation */
  uint8_t inwhen;        /* referred to by a WHEN */
  uint8_t booleanvar;    /* discrete: a boolean_var */
  uint8_t blackbox;      /* relation: a black box */
  uint8_t included;      /* relation or logical relation: its child included */
  uint8_t conditional;   /* relation or logical relation: conditional */
};

}  // namespace

/* Process-wide: the ip buffer kept between analyses, its size and the
 * number of ips handed out by the running analysis. */
static Ip *g_ipbuf = nullptr;
static unsigned long g_ipbuf_size = 0;
static unsigned long g_ipbuf_used = 0;

unsigned long g_analyze_alloc_count = 0;
unsigned long g_analyze_fail_alloc = 0;

// All larger buffers of the analysis come through here, so a test can make a chosen one fail. The
// count runs on between analyses: with 10 allocations made so far, setting g_analyze_fail_alloc to
// 13 makes the third from now fail and the fourth succeed. Zero turns this off. A request for no
// bytes gives NULL and is not counted.
void *analyze_alloc(size_t n, int zero) {
  if (n == 0) return nullptr;
  ++g_analyze_alloc_count;
  if (g_analyze_fail_alloc != 0 && g_analyze_alloc_count == g_analyze_fail_alloc)
    return nullptr;
  return zero ? calloc(1, n) : malloc(n);
}

// For use between analyses only, since it frees the ips that a running one reaches through
// interface pointers and lists. With the size back at 0, the next analysis allocates a new buffer.
void analyze_release_ipbuf(void) {
  free(g_ipbuf);
  g_ipbuf = nullptr;
  g_ipbuf_size = 0;
  g_ipbuf_used = 0;
}

namespace {

/* The census counts. */
struct Census {
  int32_t vars, pars, unattached, dvars, disunatt, condrels, condlogrels, rels, objs,
      logrels, whens, blackboxes, models;
  // Set for a relation or logical relation that cannot be read. Counting goes on after it, so one
  // run reports every such instance before analyze_build_lists gives up.
  bool failed;
};

/* Everything one analysis makes; what is not handed over is freed by
 * Discard. */
struct Analysis {
  slv_system_t sys;
  struct Instance *root;
  Census census;
  Symbol included, fixed, basis;
  // Given by PushInterfacePtrs during classification and given back by PopInterfacePtrs at the
  // end. In between, the interface pointers belong to this analysis and IpOf can use them.
  gl_list_t saved; /* the pushed interface pointers */
  gl_list_t vars, pars, unattached, models, dvars, disunatt, whens, condrels, condlogrels,
      rels, objs, logrels, caches;
  // Created when the first symbol is met, by SymbolCode or by BuildWhen. Both must use this one
  // list, because a symbol variable's value is compared with a case's value by code, and codes
  // from two lists would not match.
  gl_list_t symbols; /* symbol codes of this analysis */
  /* record buffers */
  slv_var_t *var_buf, *par_buf, *unattached_buf;
  slv_dis_t *dvar_buf, *disunatt_buf;
  slv_rel_t *rel_buf, *obj_buf, *condrel_buf;
  slv_logrel_t *logrel_buf, *condlogrel_buf;
  slv_when_t *when_buf;
  slv_bnd_t *bnd_buf;
  // Planned record counts, taken from the lists once their contents are final. They size the
  // buffers and the list arrays and are what the system is told at hand-over.
  int32_t n_vars, n_pars, n_unattached, n_dvars, n_disunatt, n_rels, n_objs, n_condrels,
      n_logrels, n_condlogrels, n_whens, n_bnds;
  // How many records of each kind have been set up so far. After a failure half way, Discard
  // cleans up exactly this many: with 5 relations planned and a failure at the third, made_rels is
  // 2 and only the first two are looked into.
  int32_t made_rels, made_objs, made_condrels, made_dvars, made_whens, made_bnds;
  // For each kind, both arrays start with the same records in the same order, which is why mindex
  // and sindex start equal. They are separate allocations, each NULL-terminated.
  void **master[12], **solver[12]; /* list arrays in the system's kind order */
  // Three shared pools from which the records' incidence arrays are cut. A record points into a
  // pool and does not own its array, so a pool is freed as a whole and must live as long as the
  // records.
  slv_var_t **rel_space;
  slv_rel_t **var_space;
  slv_dis_t **log_space;
  int32_t rel_space_size, rel_space_used, log_space_size, log_space_used, var_space_size,
      var_space_used;
  ext_relcache_t **cache_array;
  slv_rel_t *obj;
  int32_t need_consistency;
};

/* Positions of the list arrays, the system's order of kinds. */
enum {
  // The order has to match the counts array in analyze_make_records, which sizes master[k] and
  // solver[k] by position. A new kind needs a place in both and a larger 12 in each array and loop
  // that uses it.
  K_VARS,
  K_DVARS,
  K_RELS,
  K_OBJS,
  K_CONDRELS,
  K_LOGRELS,
  K_CONDLOGRELS,
  K_WHENS,
  K_BNDS,
  K_PARS,
  K_UNATTACHED,
  K_DISUNATT
};

/* The ip of an instance when its interface pointer is an ip of the running
 * analysis, else NULL. This is the only way from an instance to analysis
 * data. */
Ip *IpOf(struct Instance *i) {
  if (i == nullptr || g_ipbuf == nullptr) return nullptr;
  // The interface pointer may hold a value some other client left there, so it is compared as an
  // integer and not followed until it has passed the tests below.
  auto p = reinterpret_cast<uintptr_t>(GetInterfacePtr(i));
  auto base = reinterpret_cast<uintptr_t>(g_ipbuf);
  // Only the ips handed out count, not the whole buffer. If an ip took 40 bytes and three were in
  // use, offsets 0, 40 and 80 would pass, 120 would be out of range and 50 would fail the multiple
  // test below. With g_ipbuf_used at 0 nothing passes, which is how the analysis data goes out of
  // reach after a run.
  if (p < base || p >= base + g_ipbuf_used * sizeof(Ip)) return nullptr;
  if ((p - base) % sizeof(Ip) != 0) return nullptr;
  Ip *ip = reinterpret_cast<Ip *>(p);
  // The link back to the instance rules out a foreign value that happens to fall on an ip's
  // address.
  return ip->inst == i ? ip : nullptr;
}

/* The solver record of an instance, through its ip. */
void *RecordOf(struct Instance *i) {
  Ip *ip = IpOf(i);
  return ip == nullptr ? nullptr : ip->record;
}

// The records index with int32_t while lists count in unsigned long. The assertion guards the
// narrowing in builds that keep assertions.
int32_t Len(gl_list_t l) {
  unsigned long n = gl_length(l);
  assert(n <= static_cast<unsigned long>(INT32_MAX));
  return static_cast<int32_t>(n);
}

// A child that does not exist reads as 0, so an atom without a "fixed" child is free and a
// relation without an "included" child is not included.
int ChildBoolean(struct Instance *i, Symbol name) {
  struct Instance *c = ChildByChar(i, name);
  return c != nullptr && GetBooleanAtomValue(c) ? 1 : 0;
}

// Fills rel and form in either case, so the caller can go on with both when the answer is false.
// The form is cleared first so that it is defined whatever the lookup does.
bool BadRelation(struct Instance *i, struct Relation **rel, int *form) {
  *form = 0;
  *rel = GetInstanceRelation(i, form);
  return *rel == nullptr || *form == e_undefined || *form == e_nop;
}

/* ---- census ---- */

bool KnownRelop(enum ExprKind op) {
  // The census and the classification both ask this function, so a relation with another operator
  // is left out of the counts and gets no ip. If the two disagreed, the counts would no longer
  // match the lists built from them.
  switch (op) {
    case e_maximize:
    case e_minimize:
    case e_notequal:
    case e_equal:
    case e_less:
    case e_greater:
    case e_lesseq:
    case e_greatereq:
      return true;
    default:
      return false;
  }
}

void analyze_CountRelation(struct Instance *i, struct Relation *r, int form, Census *c) {
  (void)i;
  enum ExprKind op = RelationRelop(r);
  // An unknown operator is reported and passed over. It does not set failed, so the rest of the
  // problem is still built.
  if (!KnownRelop(op)) {
    Tlm_FPrintf(g_error_stream, "ERROR:  (analyze) analyze_CountRelation\n");
    Tlm_FPrintf(g_error_stream, "        Unknown relation type.\n");
  } else if (op == e_maximize || op == e_minimize) {
    ++c->objs;
  } else if (RelationIsCond(r)) {
    ++c->condrels;
  } else {
    ++c->rels;
    // A black box is counted twice, in rels and here. This count is the capacity of the cache
    // list, and it makes the total in analyze_make_master larger than the number of ips needed,
    // which costs only some spare room.
    if (form == e_blackbox) ++c->blackboxes;
  }
}

struct CensusVisit {
  Census *census;
  struct Instance *root;
};

void CountStuffInTree(struct Instance *i, void *data) {
  auto *v = static_cast<CensusVisit *>(data);
  Census *c = v->census;
  switch (InstanceKindOf(i)) {
    case BOOLEAN_CONSTANT_INST:
    case INTEGER_CONSTANT_INST:
    case SYMBOL_CONSTANT_INST:
    case INTEGER_ATOM_INST:
    case SYMBOL_ATOM_INST:
      // Integers, symbols and the constants matter only when a WHEN refers to them. The test has
      // to stay the same as in analyze_take_instance, or ips would be asked for that were never
      // counted.
      if (WhensCount(i) > 0) ++c->dvars;
      break;
    case REAL_ATOM_INST:
      // A real atom is counted whether or not it is a solver variable, because classification
      // gives each of them an ip.
      if (instance_is_solver_var(i) && RelationsCount(i) > 0)
        ++c->vars;
      else
        ++c->unattached;
      break;
    case BOOLEAN_ATOM_INST:
      if ((instance_is_boolean_var(i) && LogRelationsCount(i) > 0) || WhensCount(i) > 0)
        ++c->dvars;
      else
        ++c->disunatt;
      break;
    case MODEL_INST:
      ++c->models;
      break;
    case REL_INST: {
      struct Relation *r = nullptr;
      int form = 0;
      if (BadRelation(i, &r, &form)) {
        Tlm_FPrintf(g_error_stream, "ERROR: CountStuffInTree found bad relation\n");
        WriteInstanceName(g_error_stream, i, v->root);
        Tlm_FPrintf(g_error_stream, "\n");
        // The break leaves the switch, not the tree walk, so later instances are still counted and
        // checked.
        c->failed = true;
        break;
      }
      analyze_CountRelation(i, r, form, c);
      break;
    }
    case LREL_INST: {
      struct LogRelation *lr = GetInstanceLogRel(i);
      if (lr == nullptr) {
        Tlm_FPrintf(g_error_stream, "ERROR: CountStuffInTree found bad logrel\n");
        WriteInstanceName(g_error_stream, i, v->root);
        Tlm_FPrintf(g_error_stream, "\n");
        c->failed = true;
        break;
      }
      if (LogRelIsCond(lr))
        ++c->condlogrels;
      else
        ++c->logrels;
      break;
    }
    case WHEN_INST:
      ++c->whens;
      break;
    default:
      break;
  }
}

/* ---- classification ---- */

enum analyze_result resize_ipbuf(unsigned long total) {
  // The buffer only grows. With room for 500 ips, a problem of 300 reuses it and one of 800
  // replaces it. The old ips belong to a finished analysis, so nothing is copied, and the old
  // buffer is freed only once the new one exists, which leaves it usable if the allocation fails.
  if (total > g_ipbuf_size) {
    Ip *grown = static_cast<Ip *>(analyze_alloc(total * sizeof(Ip), 0));
    if (grown == nullptr) {
      if (g_ipbuf == nullptr)
        Tlm_FPrintf(g_error_stream,
                    "ERROR:(resize_ipbuf 1st call) Insufficient memory.\n");
      else
        Tlm_FPrintf(g_error_stream, "ERROR: (resize_ipbuf) Insufficient memory.\n");
      Tlm_FPrintf(g_error_stream, "Error: (analyze_make_master) Insufficient memory.\n");
      return ANALYZE_NO_MEMORY;
    }
    free(g_ipbuf);
    g_ipbuf = grown;
    g_ipbuf_size = total;
  }
  g_ipbuf_used = 0;
  return ANALYZE_OK;
}

Ip *analyze_getip(struct Instance *i, IpKind what) {
  // The buffer must not be moved here to make room: the interface pointers and the analysis lists
  // already hold addresses inside it. The census therefore has to count at least as many instances
  // as the classification takes.
  if (g_ipbuf_used >= g_ipbuf_size)
    Tlm_Panic(2, "ananlyze_getip", "Too many ips requested by analyze_getip\n");
  Ip *ip = &g_ipbuf[g_ipbuf_used++];
  // The buffer comes unzeroed and is reused between analyses, so each ip is cleared when handed
  // out. The zero marks (model 0, not incident, no record) are what the later passes start from.
  memset(ip, 0, sizeof(Ip));
  ip->inst = i;
  ip->what = what;
  return ip;
}

// Makes the ip of a discrete instance whose callers have already found a WHEN referring to it,
// hence inwhen is 1 without a test. A constant is also marked fixed, so it is not counted as a
// free boolean later.
Ip *Discrete(Analysis *a, struct Instance *i, int constant, int8_t dkind, int32_t value) {
  Ip *ip = analyze_getip(i, IP_DIS);
  ip->constant = static_cast<uint8_t>(constant);
  ip->fixed = static_cast<uint8_t>(constant);
  ip->dkind = dkind;
  ip->value = value;
  ip->inwhen = 1;
  gl_append(a->dvars, ip);
  return ip;
}

int32_t SymbolCode(Analysis *a, struct Instance *i) {
  if (a->symbols == nullptr) a->symbols = gl_create(2);
  Symbol s = GetSymbolAtomValue(i);
  // An atom without a symbol gets 0 and leaves the list as it is.
  return s == nullptr ? 0 : dis_symbol_code(s, a->symbols);
}

// The pointer returned becomes the instance's interface pointer, which is how IpOf finds it again.
// NULL means that the instance takes no part. Variables, discrete variables and models are put on
// their lists here, while relations, logical relations and WHENs wait for the model pass, which
// knows the model that holds them.
InterfacePtr analyze_take_instance(struct Instance *i, void *data) {
  auto *a = static_cast<Analysis *>(data);
  Ip *ip = nullptr;
  switch (InstanceKindOf(i)) {
    case BOOLEAN_CONSTANT_INST:
      if (WhensCount(i) > 0) ip = Discrete(a, i, 1, 0, GetBooleanAtomValue(i));
      break;
    case INTEGER_CONSTANT_INST:
      if (WhensCount(i) > 0) ip = Discrete(a, i, 1, 1, GetIntegerAtomValue(i));
      break;
    case INTEGER_ATOM_INST:
      if (WhensCount(i) > 0) ip = Discrete(a, i, 0, 1, GetIntegerAtomValue(i));
      break;
    case SYMBOL_CONSTANT_INST:
      if (WhensCount(i) > 0) ip = Discrete(a, i, 1, -1, SymbolCode(a, i));
      break;
    case SYMBOL_ATOM_INST:
      if (WhensCount(i) > 0) ip = Discrete(a, i, 0, -1, SymbolCode(a, i));
      break;
    case REAL_ATOM_INST:
      ip = analyze_getip(i, IP_VAR);
      if (instance_is_solver_var(i)) {
        ip->solvervar = 1;
        ip->fixed = static_cast<uint8_t>(ChildBoolean(i, a->fixed));
        ip->basis = static_cast<uint8_t>(ChildBoolean(i, a->basis));
        // Being referred to by some relation is only a first sort. The relation may lie outside
        // this analysis, and after the incidence marks such a variable moves to the unattached
        // list.
        gl_append(RelationsCount(i) > 0 ? a->vars : a->unattached, ip);
      } else {
        ip->fixed = 1;
        gl_append(a->unattached, ip);
      }
      break;
    case BOOLEAN_ATOM_INST:
      // Booleans get an ip even when nothing refers to them, unlike integers and symbols, because
      // the unattached ones are handed to the system in a list of their own.
      ip = analyze_getip(i, IP_DIS);
      ip->dkind = 0;
      ip->value = GetBooleanAtomValue(i);
      if (instance_is_boolean_var(i)) {
        ip->booleanvar = 1;
        ip->fixed = static_cast<uint8_t>(ChildBoolean(i, a->fixed));
      } else {
        // A boolean that is not a boolean_var has no say through a fixed child and is taken as
        // fixed, as a real atom that is not a solver_var is.
        ip->fixed = 1;
      }
      if (LogRelationsCount(i) > 0 || WhensCount(i) > 0) {
        ip->inwhen = WhensCount(i) > 0 ? 1 : 0;
        gl_append(a->dvars, ip);
      } else {
        gl_append(a->disunatt, ip);
      }
      break;
    case MODEL_INST:
      ip = analyze_getip(i, IP_MODEL);
      ip->inwhen = WhensCount(i) > 0 ? 1 : 0;
      gl_append(a->models, ip);
      break;
    case REL_INST: {
      int form = 0;
      // The relation can be used without a NULL test because the census stops the analysis when it
      // finds a bad one.
      struct Relation *r = GetInstanceRelation(i, &form);
      /* the census counts no relation of an unknown operator: no ip */
      if (!KnownRelop(RelationRelop(r))) break;
      ip = analyze_getip(i, IP_REL);
      ip->included = static_cast<uint8_t>(ChildBoolean(i, a->included));
      enum ExprKind op = RelationRelop(r);
      // Maximise gives -1, minimise 1 and all other operators 0. ListUnderModel tells objectives
      // from relations by this value being nonzero.
      ip->objsense = op == e_maximize ? -1 : (op == e_minimize ? 1 : 0);
      ip->blackbox = form == e_blackbox ? 1 : 0;
      ip->conditional = RelationIsCond(r) ? 1 : 0;
      ip->inwhen = WhensCount(i) > 0 ? 1 : 0;
      break;
    }
    case LREL_INST:
      ip = analyze_getip(i, IP_LOGREL);
      ip->included = static_cast<uint8_t>(ChildBoolean(i, a->included));
      ip->conditional = LogRelIsCond(GetInstanceLogRel(i)) ? 1 : 0;
      ip->inwhen = WhensCount(i) > 0 ? 1 : 0;
      break;
    case WHEN_INST:
      ip = analyze_getip(i, IP_WHEN);
      ip->inwhen = WhensCount(i) > 0 ? 1 : 0;
      break;
    default:
      break;
  }
  return ip;
}

/* ---- model pass ---- */

void ListUnderModel(Analysis *a, struct Instance *i, int32_t model) {
  // Puts one child of a model on the list of its kind, going through arrays. A model child falls
  // to the default and is not entered, since it has its own turn in the model pass and its parts
  // belong to it.
  switch (InstanceKindOf(i)) {
    case REL_INST:
    case LREL_INST:
    case WHEN_INST: {
      Ip *ip = IpOf(i);
      // A part that two models share is reached twice. The first model keeps it and the second
      // visit ends here, so it is listed once and gets one record. Relations with an unknown
      // operator have no ip and also end here.
      if (ip == nullptr || ip->model != 0) return;
      ip->model = model;
      if (ip->what == IP_REL)
        gl_append(ip->conditional ? a->condrels : (ip->objsense != 0 ? a->objs : a->rels),
                  ip);
      else if (ip->what == IP_LOGREL)
        gl_append(ip->conditional ? a->condlogrels : a->logrels, ip);
      else
        gl_append(a->whens, ip);
      return;
    }
    case ARRAY_INT_INST:
    case ARRAY_ENUM_INST:
      // Arrays of other things are skipped whole, so the walk does not go through large arrays of
      // variables or models. Arrays of arrays are handled by the recursive call.
      if (!ArrayIsRelation(i) && !ArrayIsLogRel(i) && !ArrayIsWhen(i)) return;
      for (unsigned long k = 1; k <= NumberChildren(i); ++k) {
        struct Instance *e = InstanceChild(i, k);
        if (e != nullptr) ListUnderModel(a, e, model);
      }
      return;
    default:
      return;
  }
}

/* Moves the entries of list that fail keep to the end of other, in one pass. */
template <typename Keep>
gl_list_t Partition(gl_list_t list, gl_list_t other, Keep keep) {
  // The order is kept on both sides: for entries a, b, c where only b fails, the result is a, c
  // and b goes to the end of other. The list passed in is destroyed, so the caller has to store
  // the result in its place.
  gl_list_t kept = gl_create(gl_length(list));
  for (unsigned long k = 1; k <= gl_length(list); ++k) {
    void *e = gl_fetch(list, k);
    if (keep(static_cast<Ip *>(e)))
      gl_append(kept, e);
    else
      gl_append(other, e);
  }
  gl_destroy(list);
  return kept;
}

enum analyze_result analyze_make_master(Analysis *a) {
  Census &c = a->census;
  /* 1. the total of the census */
  long total = long(c.vars) + c.pars + c.unattached + c.dvars + c.disunatt + c.condrels +
               c.condlogrels + c.rels + c.objs + c.logrels + c.whens + c.blackboxes +
               c.models;
  // An empty tree ends here, before anything is allocated. A positive total is an upper bound on
  // the ips needed, since black boxes are in it twice.
  if (total == 0) return ANALYZE_NOTHING;
  /* 2. the ip buffer */
  if (resize_ipbuf(static_cast<unsigned long>(total)) != ANALYZE_OK)
    return ANALYZE_NO_MEMORY;
  /* 3. the analysis lists, the census counts as capacities */
  a->vars = gl_create(c.vars);
  a->pars = gl_create(c.pars);
  a->unattached = gl_create(c.unattached);
  a->models = gl_create(c.models);
  a->dvars = gl_create(c.dvars);
  a->disunatt = gl_create(c.disunatt);
  a->whens = gl_create(c.whens);
  a->condrels = gl_create(c.condrels);
  a->condlogrels = gl_create(c.condlogrels);
  a->rels = gl_create(c.rels);
  a->objs = gl_create(c.objs);
  a->logrels = gl_create(c.logrels);
  a->caches = gl_create(c.blackboxes);
  if (!a->vars || !a->pars || !a->unattached || !a->models || !a->dvars || !a->disunatt ||
      !a->whens || !a->condrels || !a->condlogrels || !a->rels || !a->objs ||
      !a->logrels || !a->caches)
    return ANALYZE_NO_MEMORY;
  /* 4. classification: every instance of interest gets an ip */
  a->saved = PushInterfacePtrs(a->root, analyze_take_instance,
                               static_cast<unsigned long>(total), VISIT_POSTFIX, a);
  if (a->saved == nullptr) {
    Tlm_FPrintf(g_error_stream, "Error: (analyze) Insufficient memory.\n");
    return ANALYZE_NO_MEMORY;
  }
  /* 5. model pass: relations, logical relations and WHENs under the first
   * model holding them */
  for (unsigned long m = 1; m <= gl_length(a->models); ++m) {
    // The list order, and with it the model numbers, is the order of the postfix visit, so a model
    // inside another one has the lower number.
    Ip *mip = static_cast<Ip *>(gl_fetch(a->models, m));
    mip->model = static_cast<int32_t>(m);
    for (unsigned long k = 1; k <= NumberChildren(mip->inst); ++k) {
      struct Instance *child = InstanceChild(mip->inst, k);
      if (child != nullptr) ListUnderModel(a, child, static_cast<int32_t>(m));
    }
  }
  /* 6. census check: each line gives the census count, then the list found */
  if (gl_length(a->rels) != static_cast<unsigned long>(c.rels) ||
      gl_length(a->objs) != static_cast<unsigned long>(c.objs) ||
      gl_length(a->logrels) != static_cast<unsigned long>(c.logrels) ||
      gl_length(a->whens) != static_cast<unsigned long>(c.whens)) {
    // Only a warning: the build goes on with what the lists hold, since the later sizes come from
    // the lists and not from the census. A relation that no model holds shows up here, for example
    // as one counted and none found.
    Tlm_FPrintf(g_error_stream,
                "Warning: Mismatch in problem census and problem found\n");
    Tlm_FPrintf(g_error_stream, "Rels: Counted %d\t Found %lu\n", c.rels,
                gl_length(a->rels));
    Tlm_FPrintf(g_error_stream, "Objs: Counted %d\t Found %lu\n", c.objs,
                gl_length(a->objs));
    Tlm_FPrintf(g_error_stream, "LogRels: Counted %d\t Found %lu\n", c.logrels,
                gl_length(a->logrels));
    Tlm_FPrintf(g_error_stream, "Whens: Counted %d\t Found %lu\n", c.whens,
                gl_length(a->whens));
  }
  /* 7. incidence marks */
  gl_list_t rel_lists[] = {a->rels, a->objs, a->condrels};
  for (gl_list_t l : rel_lists)
    for (unsigned long k = 1; k <= gl_length(l); ++k) {
      int form = 0;
      struct Relation *r =
          GetInstanceRelation(static_cast<Ip *>(gl_fetch(l, k))->inst, &form);
      for (unsigned long v = 1; v <= RelationVarCount(r); ++v) {
        Ip *vip = IpOf(RelationVar(r, v));
        // Only relations on the three lists set the mark. A variable that occurs solely in
        // relations without an ip stays unmarked and is moved out of the solver variables in the
        // next step.
        if (vip != nullptr && vip->what == IP_VAR) vip->incident = 1;
      }
    }
  gl_list_t log_lists[] = {a->logrels, a->condlogrels};
  for (gl_list_t l : log_lists)
    for (unsigned long k = 1; k <= gl_length(l); ++k) {
      struct LogRelation *lr = GetInstanceLogRel(static_cast<Ip *>(gl_fetch(l, k))->inst);
      for (unsigned long v = 1; v <= LogRelBoolVarCount(lr); ++v) {
        Ip *dip = IpOf(LogRelBoolVar(lr, v));
        if (dip != nullptr && dip->what == IP_DIS) dip->inlogrel = 1;
      }
    }
  /* 8. variables that are not incident go to the end of the unattached */
  a->vars =
      Partition(a->vars, a->unattached, [](const Ip *ip) { return ip->incident != 0; });
  /* 9. discrete variables in logical relations first */
  gl_list_t others = gl_create(gl_length(a->dvars));
  // The two calls on others make a stable reordering: with x and z in logical relations and y not,
  // the list x, y, z becomes x, z, y. This has to come before the records are made, because a
  // discrete variable's index is its place in this list.
  a->dvars = Partition(a->dvars, others, [](const Ip *ip) { return ip->inlogrel != 0; });
  gl_append_list(a->dvars, others);
  gl_destroy(others);
  /* 10. relations without any solver variable */
  if (c.rels > 0 && gl_length(a->vars) == 0) {
    static const char *const alert[] = {
        "\n",
        "A L E R T\n",
        "\n",
        nullptr,
        "\n",
        "There are relations into the system, but the number \n",
        "of variables is zero. That means that the existent \n",
        "vars were not recognized as solver_vars. A possible \n",
        "reason is that you have introduced conflicting \n",
        "definitions of solver_var into the system. Please \n",
        "delete all your types and reload your models \n",
        "with the appropriate definition of solver_var\n",
        "\n",
        "Solver system will not be built.\n",
        "\n"};
    // The NULL entry stands for the one line that is put together from a format and an argument.
    // The text is printed in order, after which the analysis ends as one with nothing to solve.
    for (const char *line : alert) {
      if (line == nullptr)
        Tlm_FPrintf(g_error_stream, "Problem should contain at least one variable %s",
                    "and one relation\n");
      else
        Tlm_FPrintf(g_error_stream, "%s", line);
    }
    return ANALYZE_NOTHING;
  }
  return ANALYZE_OK;
}

/* ---- records ---- */

slv_var_t **get_incidence_space(Analysis *a, int32_t n) {
  // Hands out the next n slots of the shared pool. The test for zero comes first on purpose: a
  // relation without variables gets NULL even when no pool was made, where the next test would end
  // the program.
  if (n <= 0) return nullptr;
  if (a->rel_space == nullptr)
    Tlm_Panic(2, "get_incidence_space", "get_incidence_space called prematurely. bye.\n");
  // The pool is sized from the same variable counts that MakeRel asks for, so running out means
  // that counting and filling disagree. The caller then gets NULL and leaves the record without
  // incidences. With a size of 8 and 6 used, a request for 2 fits and one for 3 is refused.
  if (a->rel_space_used + n > a->rel_space_size) {
    Tlm_FPrintf(g_error_stream, "get_incidence_space called excessively.\n");
    return nullptr;
  }
  slv_var_t **p = a->rel_space + a->rel_space_used;
  a->rel_space_used += n;
  return p;
}

slv_dis_t **get_logincidence_space(Analysis *a, int32_t n) {
  if (n <= 0) return nullptr;
  if (a->log_space == nullptr)
    Tlm_Panic(2, "get_logincidence_space",
              "get_logincidence_space called prematurely. bye.\n");
  if (a->log_space_used + n > a->log_space_size) {
    Tlm_FPrintf(g_error_stream, "get_logincidence_space called excessively.\n");
    return nullptr;
  }
  slv_dis_t **p = a->log_space + a->log_space_used;
  a->log_space_used += n;
  return p;
}

slv_rel_t **get_var_incidence_space(Analysis *a, int32_t n) {
  if (n <= 0) return nullptr;
  if (a->var_space == nullptr)
    Tlm_Panic(2, "get_var_incidence_space",
              "get_var_incidence_space called prematurely. bye.\n");
  if (a->var_space_used + n > a->var_space_size) {
    Tlm_FPrintf(g_error_stream, "get_var_incidence_space called excessively.\n");
    return nullptr;
  }
  slv_rel_t **p = a->var_space + a->var_space_used;
  a->var_space_used += n;
  return p;
}

Ip *At(gl_list_t l, int32_t k) {
  // The records count from 0 and the lists from 1, so At(l, 0) is the first entry.
  return static_cast<Ip *>(gl_fetch(l, static_cast<unsigned long>(k) + 1));
}

int32_t RelVarCount(const Ip *ip) {
  int form = 0;
  return static_cast<int32_t>(RelationVarCount(GetInstanceRelation(ip->inst, &form)));
}

int32_t LogVarCount(const Ip *ip) {
  return static_cast<int32_t>(LogRelBoolVarCount(GetInstanceLogRel(ip->inst)));
}

/* Allocates an array of n + 1 pointers for a list (never none). */
void **ListArray(int32_t n) {
  // The extra slot is zeroed and ends the array with a NULL. It also means that an empty list
  // still gets an array, so a NULL result can only mean that memory ran out.
  return static_cast<void **>(
      analyze_alloc(sizeof(void *) * (static_cast<size_t>(n) + 1), 1));
}

// A zeroed array of n entries. For n of 0 the result is NULL, the same as for lack of memory, so
// callers test the size first.
template <typename T>
T *Buffer(int32_t n) {
  return static_cast<T *>(analyze_alloc(sizeof(T) * static_cast<size_t>(n), 1));
}

// Makes one record for each ip of the list, in list order. The bits argument limits the flags to
// those that apply to the kind: parameters and unattached variables leave out VAR_NONBASIC, which
// would otherwise be set on each one whose basis mark is 0.
void MakeVars(Analysis *a, gl_list_t l, slv_var_t *buf, int kind, uint32_t bits) {
  for (int32_t i = 0; i < Len(l); ++i) {
    Ip *ip = At(l, i);
    slv_var_t *v = &buf[i];
    *v = slv_var_t{ip->inst, nullptr, 0, i, i, 0};
    uint32_t f = 0;
    if (ip->incident) f |= VAR_INCIDENT;
    if (ip->fixed) f |= VAR_FIXED;
    if (ip->basis == 0) f |= VAR_NONBASIC;
    if (ip->solvervar) f |= VAR_SVAR;
    v->flags = f & bits;
    // MakeRel reads this through RecordOf to fill the incidences, so all variable records have to
    // exist before the first relation is made.
    ip->record = v;
    a->master[kind][i] = a->solver[kind][i] = v;
  }
}

/* Fills a relation record of the relation, objective or conditional list. */
bool MakeRel(Analysis *a, Ip *ip, slv_rel_t *rec, int32_t h) {
  if (rel_create(ip->inst, rec) == nullptr) return false;
  ip->record = rec;
  rec->mindex = rec->sindex = h;
  rec->model = ip->model - 1;
  int form = 0;
  struct Relation *r = GetInstanceRelation(ip->inst, &form);
  int32_t n = static_cast<int32_t>(RelationVarCount(r));
  // Slots are taken for all n variables, but only those with a record are filled. With three
  // variables and one lacking a record, n_incidences is 2 and the third slot stays NULL. Loops
  // over incidences have to go by n_incidences.
  slv_var_t **inc = get_incidence_space(a, n);
  int32_t filled = 0;
  for (int32_t k = 0; inc != nullptr && k < n; ++k) {
    auto *v = static_cast<slv_var_t *>(
        RecordOf(RelationVar(r, static_cast<unsigned long>(k) + 1)));
    if (v != nullptr) inc[filled++] = v;
  }
  rec->incidences = filled > 0 ? inc : nullptr;
  rec->n_incidences = filled;
  return true;
}

// Returns the one cache shared by all relations that come from the same external call, recognised
// by the stamp of the call's node. The first relation of a call creates it and later ones find it
// in the list. A failed creation is not listed, so the next relation of that call tries again.
ext_relcache_t *SharedCache(Analysis *a, slv_rel_t *rec) {
  int form = 0;
  struct Relation *r = GetInstanceRelation(rec->instance, &form);
  int stamp = ExtCallNodeStamp(RelationBlackBoxCall(r));
  for (unsigned long k = 1; k <= gl_length(a->caches); ++k) {
    auto *c = static_cast<ext_relcache_t *>(gl_fetch(a->caches, k));
    if (c->nodestamp == stamp) return c;
  }
  ext_relcache_t *c = CreateCacheFromInstance(rec->instance);
  if (c != nullptr) gl_append(a->caches, c);
  return c;
}

// The counterpart of MakeRel for logical relations. It looks up the records of the booleans,
// attached or not, so both kinds of discrete record have to be made first. The flags set here are
// for the ordinary logical relations; analyze_make_records rebuilds them for the conditional ones.
bool MakeLogrel(Analysis *a, Ip *ip, slv_logrel_t *rec, int32_t b) {
  logrel_create(ip->inst, rec);
  ip->record = rec;
  rec->mindex = rec->sindex = b;
  rec->model = ip->model - 1;
  struct LogRelation *lr = GetInstanceLogRel(ip->inst);
  int32_t n = static_cast<int32_t>(LogRelBoolVarCount(lr));
  slv_dis_t **inc = get_logincidence_space(a, n);
  int32_t filled = 0;
  for (int32_t k = 0; inc != nullptr && k < n; ++k) {
    auto *d = static_cast<slv_dis_t *>(
        RecordOf(LogRelBoolVar(lr, static_cast<unsigned long>(k) + 1)));
    if (d != nullptr) inc[filled++] = d;
  }
  rec->incidences = filled > 0 ? inc : nullptr;
  rec->n_incidences = filled;
  uint32_t f = LOGREL_ACTIVE;
  if (ip->included) f |= LOGREL_INCLUDED;
  if (ip->inwhen) f |= LOGREL_INWHEN;
  if (LogRelRelop(lr) == e_boolean_eq) f |= LOGREL_EQUALITY;
  rec->flags = f;
  return true;
}

/* The logical relations of the analysis that refer to the instance, in the
 * order the instance lists them; NULL when none has a record. */
gl_list_t ReferringLogrels(struct Instance *cond) {
  gl_list_t l = nullptr;
  unsigned long n = LogRelationsCount(cond);
  for (unsigned long k = 1; k <= n; ++k) {
    void *rec = RecordOf(LogRelationsForInstance(cond, k));
    Ip *ip = IpOf(LogRelationsForInstance(cond, k));
    // A record implies an ip, so ip is looked at only after rec is known not to be NULL. Because
    // of this test, the boundaries have to be made after all logical relations have their records,
    // or references would be missed.
    if (rec == nullptr || ip->what != IP_LOGREL) continue;
    if (l == nullptr) l = gl_create(n);
    gl_append(l, rec);
  }
  return l;
}

/* Appends the records of the instances a case refers to (through models
 * and arrays) to its three lists. */
void CollectCaseRefs(struct Instance *i, slv_case_t *c) {
  // Walks down from one reference of a case. Naming a model stands for all relations, logical
  // relations and WHENs inside it, at any depth. Instances without a record are passed over.
  switch (InstanceKindOf(i)) {
    case REL_INST: {
      void *rec = RecordOf(i);
      if (rec != nullptr && IpOf(i)->what == IP_REL) gl_append(c->rels, rec);
      return;
    }
    case LREL_INST: {
      void *rec = RecordOf(i);
      if (rec != nullptr) gl_append(c->logrels, rec);
      return;
    }
    case WHEN_INST: {
      auto *w = static_cast<slv_when_t *>(RecordOf(i));
      if (w != nullptr) {
        // A WHEN counts as nested once a case reaches it, even if only through a model that holds
        // it, which the mark taken from WhensCount on the WHEN itself may not show.
        w->flags |= WHEN_NESTED;
        gl_append(c->whens, w);
      }
      return;
    }
    case MODEL_INST:
    case ARRAY_INT_INST:
    case ARRAY_ENUM_INST:
      for (unsigned long k = 1; k <= NumberChildren(i); ++k) {
        struct Instance *e = InstanceChild(i, k);
        if (e == nullptr) continue;
        // The children of a model include its variables and other atoms. Only kinds that can lead
        // to a relation, logical relation or WHEN are followed, and arrays only if they hold one
        // of these or models.
        enum InstanceKind kind = InstanceKindOf(e);
        if (kind == REL_INST || kind == LREL_INST || kind == WHEN_INST ||
            kind == MODEL_INST ||
            ((kind == ARRAY_INT_INST || kind == ARRAY_ENUM_INST) &&
             (ArrayIsRelation(e) || ArrayIsLogRel(e) || ArrayIsWhen(e) ||
              ArrayIsModel(e))))
          CollectCaseRefs(e, c);
      }
      return;
    default:
      return;
  }
}

/* Builds the variables and cases of a WHEN record; false when memory runs
 * out. */
bool BuildWhen(Analysis *a, slv_when_t *w) {
  gl_list_t vars = GetInstanceWhenVars(w->instance);
  unsigned long nv = gl_length(vars);
  w->dvars = gl_create(nv);
  for (unsigned long k = 1; k <= nv; ++k) {
    auto *d = static_cast<slv_dis_t *>(
        RecordOf(static_cast<struct Instance *>(gl_fetch(vars, k))));
    if (d == nullptr) continue;
    if (d->whens == nullptr) d->whens = gl_create(2);
    // The link is made in both directions: the variable knows its WHENs and the WHEN its
    // variables. The variable's list is made on first use, so it stays NULL for a variable that
    // has no part in a WHEN.
    gl_append(d->whens, w);
    gl_append(w->dvars, d);
  }
  gl_list_t cases = GetInstanceWhenCases(w->instance);
  w->cases = gl_create(gl_length(cases));
  for (unsigned long k = 1; k <= gl_length(cases); ++k) {
    auto *wc = static_cast<struct WhenCase *>(gl_fetch(cases, k));
    slv_case_t *c = when_case_create(nullptr);
    if (c == nullptr) return false;
    // Until it is appended to w->cases at the end of the loop body, the case belongs to this
    // function alone, so a failure here has to destroy it before returning.
    if (when_case_reserve_values(c, static_cast<int32_t>(nv)) != 0) {
      when_case_destroy(c);
      return false;
    }
    struct Set *values = WhenCaseValues(wc);
    if (values == nullptr) {
      // A case without a set of values is the default one, marked in the first slot only.
      c->values[0] = WHEN_CASE_OTHERWISE;
    } else {
      int32_t slot = 0;
      for (struct Set *s = values; s != nullptr && slot < c->n_values;
           s = NextSet(s), ++slot) {
        struct Expr *e = GetSingleExpr(s);
        // The continue still advances both the set and the slot, so a value that cannot be read
        // leaves its slot as it was and the later values keep their positions.
        if (e == nullptr) continue;
        switch (ExprType(e)) {
          case e_int:
            c->values[slot] = ExprIValue(e);
            break;
          case e_boolean:
            // A boolean value of 2 stands for a match with either truth value. The others become 1
            // or 0, the form in which boolean variables hold their value.
            c->values[slot] =
                ExprBValue(e) == 2 ? WHEN_CASE_ANY : (ExprBValue(e) ? 1 : 0);
            break;
          case e_symbol:
            if (a->symbols == nullptr) a->symbols = gl_create(2);
            c->values[slot] = dis_symbol_code(ExprSymValue(e), a->symbols);
            break;
          default:
            break;
        }
      }
    }
    unsigned long nref = WhenCaseReferenceCount(wc);
    c->rels = gl_create(nref);
    c->logrels = gl_create(nref);
    c->whens = gl_create(nref);
    for (unsigned long r = 1; r <= nref; ++r) {
      struct Instance *ref = WhenCaseReference(wc, r);
      if (ref != nullptr) CollectCaseRefs(ref, c);
    }
    c->flags &= ~CASE_CURRENT;
    gl_append(w->cases, c);
  }
  return true;
}

enum analyze_result analyze_make_records(Analysis *a) {
  /* 1. relation incidences; included relations without a free variable */
  int32_t relinc = 0, objinc = 0, condinc = 0;
  // This pass only counts and warns. An included relation with all of its variables fixed is
  // reported and still built. The counts cover every relation, included or not, because each of
  // them gets a record with incidences.
  for (int32_t h = 0; h < Len(a->rels); ++h) {
    Ip *ip = At(a->rels, h);
    int form = 0;
    struct Relation *r = GetInstanceRelation(ip->inst, &form);
    int32_t n = static_cast<int32_t>(RelationVarCount(r));
    relinc += n;
    if (!ip->included) continue;
    bool free_var = false;
    for (int32_t k = 1; k <= n && !free_var; ++k) {
      Ip *vip = IpOf(RelationVar(r, static_cast<unsigned long>(k)));
      if (vip != nullptr && vip->what == IP_VAR && !vip->fixed) free_var = true;
    }
    if (!free_var) {
      Tlm_FPrintf(g_warning_stream, "No free variables in included relation:\n");
      WriteInstanceName(g_warning_stream, ip->inst, a->root);
    }
  }
  for (int32_t h = 0; h < Len(a->objs); ++h) objinc += RelVarCount(At(a->objs, h));
  for (int32_t h = 0; h < Len(a->condrels); ++h)
    condinc += RelVarCount(At(a->condrels, h));
  /* 2. logical incidences; included logical relations without a free boolean */
  int32_t loginc = 0, logfree = 0;
  for (int32_t b = 0; b < Len(a->logrels); ++b) {
    Ip *ip = At(a->logrels, b);
    struct LogRelation *lr = GetInstanceLogRel(ip->inst);
    int32_t n = LogVarCount(ip);
    loginc += n;
    if (!ip->included) continue;
    int32_t free_here = 0;
    for (int32_t k = 1; k <= n; ++k) {
      Ip *dip = IpOf(LogRelBoolVar(lr, static_cast<unsigned long>(k)));
      if (dip != nullptr && dip->what == IP_DIS && !dip->fixed) ++free_here;
    }
    // A boolean that occurs in two included logical relations is counted twice. That does no harm,
    // since logfree is only compared with zero.
    logfree += free_here;
    if (free_here == 0) {
      Tlm_FPrintf(g_warning_stream,
                  "No free boolean variables in included logrelation:\n");
      WriteInstanceName(g_warning_stream, ip->inst, a->root);
    }
  }
  for (int32_t b = 0; b < Len(a->condlogrels); ++b)
    loginc += LogVarCount(At(a->condlogrels, b));
  /* 3. something to solve */
  if (relinc + objinc == 0 && logfree == 0) {
    Tlm_FPrintf(g_error_stream, "Problem should contain at least one variable %s",
                "and one relation\n");
    return ANALYZE_NOTHING;
  }
  /* 4. buffers, list arrays and incidence spaces; zero entries are none */
  a->n_vars = Len(a->vars);
  a->n_pars = Len(a->pars);
  a->n_unattached = Len(a->unattached);
  a->n_dvars = Len(a->dvars);
  a->n_disunatt = Len(a->disunatt);
  a->n_rels = Len(a->rels);
  a->n_objs = Len(a->objs);
  a->n_condrels = Len(a->condrels);
  a->n_logrels = Len(a->logrels);
  a->n_condlogrels = Len(a->condlogrels);
  a->n_whens = Len(a->whens);
  a->n_bnds = a->n_condrels + a->n_condlogrels;
  // Each row names the field to fill, the size of one record and the number wanted. A table keeps
  // the rule for empty kinds and for failures in one place.
  struct {
    void **buf;
    size_t size;
    int32_t n;
  } const bufs[] = {
      {reinterpret_cast<void **>(&a->var_buf), sizeof(slv_var_t), a->n_vars},
      {reinterpret_cast<void **>(&a->par_buf), sizeof(slv_var_t), a->n_pars},
      {reinterpret_cast<void **>(&a->unattached_buf), sizeof(slv_var_t), a->n_unattached},
      {reinterpret_cast<void **>(&a->dvar_buf), sizeof(slv_dis_t), a->n_dvars},
      {reinterpret_cast<void **>(&a->disunatt_buf), sizeof(slv_dis_t), a->n_disunatt},
      {reinterpret_cast<void **>(&a->rel_buf), sizeof(slv_rel_t), a->n_rels},
      {reinterpret_cast<void **>(&a->obj_buf), sizeof(slv_rel_t), a->n_objs},
      {reinterpret_cast<void **>(&a->condrel_buf), sizeof(slv_rel_t), a->n_condrels},
      {reinterpret_cast<void **>(&a->logrel_buf), sizeof(slv_logrel_t), a->n_logrels},
      {reinterpret_cast<void **>(&a->condlogrel_buf), sizeof(slv_logrel_t),
       a->n_condlogrels},
      {reinterpret_cast<void **>(&a->when_buf), sizeof(slv_when_t), a->n_whens},
      {reinterpret_cast<void **>(&a->bnd_buf), sizeof(slv_bnd_t), a->n_bnds},
  };
  for (const auto &b : bufs) {
    // An empty kind keeps its NULL buffer. Without this test the NULL that analyze_alloc gives for
    // zero bytes would be taken for lack of memory.
    if (b.n == 0) continue;
    *b.buf = analyze_alloc(b.size * static_cast<size_t>(b.n), 1);
    if (*b.buf == nullptr) return ANALYZE_NO_MEMORY;
  }
  const int32_t counts[12] = {
      a->n_vars,        a->n_dvars, a->n_rels, a->n_objs, a->n_condrels,   a->n_logrels,
      a->n_condlogrels, a->n_whens, a->n_bnds, a->n_pars, a->n_unattached, a->n_disunatt};
  for (int k = 0; k < 12; ++k) {
    a->master[k] = ListArray(counts[k]);
    if (a->master[k] == nullptr) return ANALYZE_NO_MEMORY;
    a->solver[k] = ListArray(counts[k]);
    if (a->solver[k] == nullptr) return ANALYZE_NO_MEMORY;
  }
  // One pool serves relations, objectives and conditional relations. Relations with 3 and 2
  // variables, an objective with 2 and a conditional relation with 1 need 3 + 2 + 2 + 1 = 8 slots.
  a->rel_space_size = relinc + objinc + condinc;
  if (a->rel_space_size > 0) {
    a->rel_space = Buffer<slv_var_t *>(a->rel_space_size);
    if (a->rel_space == nullptr) return ANALYZE_NO_MEMORY;
  }
  a->log_space_size = loginc;
  if (a->log_space_size > 0) {
    a->log_space = Buffer<slv_dis_t *>(a->log_space_size);
    if (a->log_space == nullptr) return ANALYZE_NO_MEMORY;
  }
  /* 5. variable records: solver variables, parameters, unattached */
  MakeVars(a, a->vars, a->var_buf, K_VARS,
           VAR_INCIDENT | VAR_FIXED | VAR_NONBASIC | VAR_SVAR);
  MakeVars(a, a->pars, a->par_buf, K_PARS, VAR_INCIDENT | VAR_FIXED | VAR_SVAR);
  MakeVars(a, a->unattached, a->unattached_buf, K_UNATTACHED,
           VAR_INCIDENT | VAR_FIXED | VAR_SVAR);
  /* 6. relations, with the caches their outputs share */
  for (int32_t h = 0; h < a->n_rels; ++h) {
    Ip *ip = At(a->rels, h);
    slv_rel_t *rec = &a->rel_buf[h];
    if (!MakeRel(a, ip, rec, h)) return ANALYZE_NO_MEMORY;
    // Raised only after MakeRel succeeded and before the cache is attached, so Discard frees the
    // extnode of each finished relation and does not look at the one that failed.
    a->made_rels = h + 1;
    if (rec->extnode != nullptr) rel_set_external_cache(rec, SharedCache(a, rec));
    // Every relation starts active, included or not. Objectives and conditional relations, further
    // down, are active only when included.
    uint32_t f = REL_ACTIVE | REL_CURRENT_EQUATION;
    if (ip->included) f |= REL_INCLUDED | REL_INBLOCK;
    if (ip->blackbox) f |= REL_BLACKBOX;
    if (ip->inwhen) f |= REL_INWHEN;
    int form = 0;
    if (RelationRelop(GetInstanceRelation(ip->inst, &form)) == e_equal) f |= REL_EQUALITY;
    rec->flags = f;
    a->master[K_RELS][h] = a->solver[K_RELS][h] = rec;
  }
  int32_t ncaches = Len(a->caches);
  if (ncaches > 0) {
    // One slot more than needed, zeroed, so the array ends with a NULL. Without external calls
    // there is no array and the system is given NULL with a count of 0.
    a->cache_array = static_cast<ext_relcache_t **>(
        analyze_alloc(sizeof(ext_relcache_t *) * (static_cast<size_t>(ncaches) + 1), 1));
    if (a->cache_array == nullptr) return ANALYZE_NO_MEMORY;
    for (int32_t k = 0; k < ncaches; ++k)
      a->cache_array[k] = static_cast<ext_relcache_t *>(gl_fetch(a->caches, k + 1));
  }
  /* 7. objectives; the first included one is the system's */
  for (int32_t h = 0; h < a->n_objs; ++h) {
    Ip *ip = At(a->objs, h);
    slv_rel_t *rec = &a->obj_buf[h];
    if (!MakeRel(a, ip, rec, h)) return ANALYZE_NO_MEMORY;
    a->made_objs = h + 1;
    uint32_t f = 0;
    if (ip->included) {
      f |= REL_INCLUDED | REL_INBLOCK | REL_ACTIVE;
      // Only the first included objective in list order is kept, so with several included ones the
      // order of the model pass decides.
      if (a->obj == nullptr) a->obj = rec;
    }
    if (ip->objsense == -1) f |= REL_MAXIMISE;
    rec->flags = f;
    a->master[K_OBJS][h] = a->solver[K_OBJS][h] = rec;
  }
  /* 8. conditional relations */
  for (int32_t h = 0; h < a->n_condrels; ++h) {
    Ip *ip = At(a->condrels, h);
    slv_rel_t *rec = &a->condrel_buf[h];
    if (!MakeRel(a, ip, rec, h)) return ANALYZE_NO_MEMORY;
    a->made_condrels = h + 1;
    uint32_t f = REL_CONDITIONAL;
    if (ip->included) f |= REL_INCLUDED | REL_INBLOCK | REL_ACTIVE;
    int form = 0;
    if (RelationRelop(GetInstanceRelation(ip->inst, &form)) == e_equal) f |= REL_EQUALITY;
    rec->flags = f;
    a->master[K_CONDRELS][h] = a->solver[K_CONDRELS][h] = rec;
  }
  /* 9. discrete variables, then the unattached ones */
  for (int32_t d = 0; d < a->n_dvars; ++d) {
    Ip *ip = At(a->dvars, d);
    slv_dis_t *rec = &a->dvar_buf[d];
    dis_create(ip->inst, rec);
    a->made_dvars = d + 1;
    ip->record = rec;
    rec->mindex = rec->sindex = d;
    // Both start with the value read at classification, so a comparison of the two shows no change
    // until something sets a new value.
    rec->value = rec->previous_value = ip->value;
    rec->kind = ip->dkind == -1 ? DIS_KIND_SYMBOL
                                : (ip->dkind == 0 ? DIS_KIND_BOOLEAN : DIS_KIND_INTEGER);
    uint32_t f = 0;
    if (ip->constant) f |= DIS_CONST;
    if (ip->inlogrel) f |= DIS_INCIDENT;
    if (ip->inwhen) f |= DIS_INWHEN;
    if (ip->fixed) f |= DIS_FIXED;
    if (ip->booleanvar) f |= DIS_BVAR;
    if (rec->kind == DIS_KIND_BOOLEAN) f |= DIS_BOOLEAN;
    rec->flags = f;
    a->master[K_DVARS][d] = a->solver[K_DVARS][d] = rec;
  }
  for (int32_t d = 0; d < a->n_disunatt; ++d) {
    Ip *ip = At(a->disunatt, d);
    slv_dis_t *rec = &a->disunatt_buf[d];
    dis_create(ip->inst, rec);
    ip->record = rec;
    rec->mindex = rec->sindex = d;
    uint32_t f = 0;
    if (ip->fixed) f |= DIS_FIXED;
    if (ip->booleanvar) f |= DIS_BVAR;
    rec->flags = f;
    a->master[K_DISUNATT][d] = a->solver[K_DISUNATT][d] = rec;
  }
  /* 10. logical relations, then the conditional ones */
  for (int32_t b = 0; b < a->n_logrels; ++b) {
    slv_logrel_t *rec = &a->logrel_buf[b];
    MakeLogrel(a, At(a->logrels, b), rec, b);
    a->master[K_LOGRELS][b] = a->solver[K_LOGRELS][b] = rec;
  }
  for (int32_t b = 0; b < a->n_condlogrels; ++b) {
    Ip *ip = At(a->condlogrels, b);
    slv_logrel_t *rec = &a->condlogrel_buf[b];
    MakeLogrel(a, ip, rec, b);
    // MakeLogrel marks each logical relation active and may mark it as part of a WHEN. For a
    // conditional one only the equality mark is kept, and it is active only when included.
    rec->flags = LOGREL_CONDITIONAL | (rec->flags & LOGREL_EQUALITY) |
                 (ip->included ? LOGREL_INCLUDED | LOGREL_ACTIVE : 0);
    a->master[K_CONDLOGRELS][b] = a->solver[K_CONDLOGRELS][b] = rec;
  }
  /* 11. boundaries: the conditional relations, then the conditional logical
   * relations */
  for (int32_t p = 0; p < a->n_bnds; ++p) {
    slv_bnd_t *bnd = &a->bnd_buf[p];
    bnd_create(bnd);
    a->made_bnds = p + 1;
    bnd->mindex = bnd->sindex = p;
    a->master[K_BNDS][p] = a->solver[K_BNDS][p] = bnd;
    // Boundaries share one numbering: with 3 conditional relations and 2 conditional logical ones,
    // p of 0 to 2 are real and p of 4 is the conditional logical relation 4 - 3 = 1.
    if (p < a->n_condrels) {
      slv_rel_t *cond = &a->condrel_buf[p];
      bnd->kind = BND_KIND_REAL;
      bnd->condition.rel = cond;
      bnd->model = cond->model;
      bnd->flags = BND_REAL;
      if (cond->flags & REL_EQUALITY) bnd->flags |= BND_EQUALITY;
      bnd->logrels = ReferringLogrels(cond->instance);
      if (bnd->logrels != nullptr) {
        bnd->flags |= BND_IN_LOGREL;
        for (unsigned long k = 1; k <= gl_length(bnd->logrels); ++k) {
          auto *l = static_cast<slv_logrel_t *>(gl_fetch(bnd->logrels, k));
          double tol = 0.0;
          // The first referring logical relation whose SATISFIED term gives a tolerance decides,
          // and later ones are not asked. When none gives one, the tolerance stays as bnd_create
          // left it.
          if (FindTolInSatTermOfLogRel(l->instance, cond->instance, &tol) == 0 &&
              tol != SATISFIED_NO_TOLERANCE) {
            bnd->tolerance = tol;
            break;
          }
        }
      }
    } else {
      slv_logrel_t *cond = &a->condlogrel_buf[p - a->n_condrels];
      bnd->kind = BND_KIND_LOGICAL;
      bnd->condition.logrel = cond;
      bnd->model = cond->model;
      bnd->flags = 0;
      if (cond->flags & LOGREL_EQUALITY) bnd->flags |= BND_EQUALITY;
      bnd->logrels = ReferringLogrels(cond->instance);
      if (bnd->logrels != nullptr) bnd->flags |= BND_IN_LOGREL;
    }
  }
  /* 12. WHENs, then their variables and cases */
  for (int32_t k = 0; k < a->n_whens; ++k) {
    Ip *ip = At(a->whens, k);
    slv_when_t *w = &a->when_buf[k];
    when_create(ip->inst, w);
    a->made_whens = k + 1;
    ip->record = w;
    w->mindex = w->sindex = k;
    w->model = ip->model - 1;
    w->flags = ip->inwhen ? WHEN_NESTED : 0;
    a->master[K_WHENS][k] = a->solver[K_WHENS][k] = w;
  }
  // A second loop, because a case may refer to a WHEN further down the list. Its record has to
  // exist to be found, and the assignment to flags in the loop above would wipe out a nested mark
  // set earlier.
  for (int32_t k = 0; k < a->n_whens; ++k)
    if (!BuildWhen(a, &a->when_buf[k])) return ANALYZE_NO_MEMORY;
  /* 13. the first configuration */
  if (a->n_whens == 0) {
    gl_list_t active_rels[] = {a->rels, a->objs};
    int32_t n_active[] = {a->n_rels, a->n_objs};
    slv_rel_t *bufs_active[] = {a->rel_buf, a->obj_buf};
    for (int g = 0; g < 2; ++g)
      for (int32_t h = 0; h < n_active[g]; ++h) {
        slv_rel_t *r = &bufs_active[g][h];
        if (!(r->flags & REL_ACTIVE)) continue;
        for (int32_t v = 0; v < r->n_incidences; ++v)
          r->incidences[v]->flags |= VAR_ACTIVE;
      }
    (void)active_rels;
    for (int32_t b = 0; b < a->n_logrels; ++b) {
      slv_logrel_t *l = &a->logrel_buf[b];
      if (!(l->flags & LOGREL_ACTIVE)) continue;
      for (int32_t v = 0; v < l->n_incidences; ++v) l->incidences[v]->flags |= DIS_ACTIVE;
    }
    for (int32_t i = 0; i < a->n_unattached; ++i)
      a->unattached_buf[i].flags |= VAR_ACTIVE;
    for (int32_t i = 0; i < a->n_disunatt; ++i) a->disunatt_buf[i].flags |= DIS_ACTIVE;
  } else {
    whencfg_analyze_structures(
        a->n_whens, reinterpret_cast<slv_when_t **>(a->master[K_WHENS]),
        reinterpret_cast<slv_rel_t **>(a->solver[K_RELS]), a->n_rels,
        reinterpret_cast<slv_logrel_t **>(a->solver[K_LOGRELS]), a->n_logrels,
        reinterpret_cast<slv_var_t **>(a->master[K_VARS]), a->n_vars);
    // One WHEN that changes the structure is enough. The mark is read from the records after the
    // call above, so this loop cannot come before it.
    for (int32_t k = 0; k < a->n_whens; ++k)
      if (a->when_buf[k].flags & WHEN_CHANGES_STRUCTURE) a->need_consistency = 1;
  }
  /* 14. variable incidences: the relations of each variable that have a
   * record of this analysis */
  int64_t varinc = 0;
  for (int32_t i = 0; i < a->n_vars; ++i)
    varinc += static_cast<int64_t>(RelationsCount(a->var_buf[i].instance));
  // The sum is kept in 64 bits so that it can be tested before it is narrowed. It counts all
  // relations of each variable, also those outside this analysis, and so is an upper bound on the
  // slots used.
  if (varinc > INT32_MAX) return ANALYZE_NO_MEMORY;
  a->var_space_size = static_cast<int32_t>(varinc);
  if (a->var_space_size > 0) {
    a->var_space = Buffer<slv_rel_t *>(a->var_space_size);
    if (a->var_space == nullptr) return ANALYZE_NO_MEMORY;
  }
  for (int32_t i = 0; i < a->n_vars; ++i) {
    slv_var_t *v = &a->var_buf[i];
    unsigned long n = RelationsCount(v->instance);
    // The entries are written before the slots are taken, because the number with a record is not
    // known in advance. For a variable with 4 relations of which 3 have a record, 3 slots are
    // written and then taken. There is room for this, since the pool was sized with the full 4.
    slv_rel_t **space = a->var_space + a->var_space_used;
    int32_t filled = 0;
    for (unsigned long k = 1; k <= n; ++k) {
      struct Instance *r = RelationsForAtom(v->instance, k);
      Ip *ip = IpOf(r);
      if (ip == nullptr || ip->what != IP_REL || ip->record == nullptr) continue;
      space[filled++] = static_cast<slv_rel_t *>(ip->record);
    }
    // Returns the address just written to, since nothing else takes slots in between. Taking only
    // the filled ones lets the next variable start right behind them.
    v->incidences = filled > 0 ? get_var_incidence_space(a, filled) : nullptr;
    v->n_incidences = filled;
  }
  return ANALYZE_OK;
}

// Passes everything on to the system after a complete build. It cannot fail part way, so the
// analysis either hands over all it made or, through Discard, frees it all. The records do not
// point to ips, which is why the ip buffer can be reused afterwards.
void HandOver(Analysis *a) {
  slv_system_t s = a->sys;
  slv_set_var_buf(s, a->var_buf);
  slv_set_par_buf(s, a->par_buf);
  slv_set_dvar_buf(s, a->dvar_buf, a->n_dvars);
  slv_set_rel_buf(s, a->rel_buf, a->n_rels);
  slv_set_condrel_buf(s, a->condrel_buf, a->n_condrels);
  slv_set_obj_buf(s, a->obj_buf, a->n_objs);
  slv_set_logrel_buf(s, a->logrel_buf);
  slv_set_condlogrel_buf(s, a->condlogrel_buf);
  slv_set_when_buf(s, a->when_buf, a->n_whens);
  slv_set_bnd_buf(s, a->bnd_buf, a->n_bnds);
  slv_set_unattached_buf(s, a->unattached_buf);
  slv_set_disunatt_buf(s, a->disunatt_buf);
  slv_set_incidence(s, a->rel_space);
  slv_set_varincidence(s, a->var_space);
  slv_set_logincidence(s, a->log_space);
  slv_set_symbol_list(s, a->symbols);
  // The list is the system's from here on, so the analysis drops its own pointer and cannot free
  // it.
  a->symbols = nullptr;
  slv_set_master_var_list(s, reinterpret_cast<slv_var_t **>(a->master[K_VARS]),
                          a->n_vars);
  slv_set_master_par_list(s, reinterpret_cast<slv_var_t **>(a->master[K_PARS]),
                          a->n_pars);
  slv_set_master_dvar_list(s, reinterpret_cast<slv_dis_t **>(a->master[K_DVARS]),
                           a->n_dvars);
  slv_set_master_rel_list(s, reinterpret_cast<slv_rel_t **>(a->master[K_RELS]),
                          a->n_rels);
  slv_set_master_condrel_list(s, reinterpret_cast<slv_rel_t **>(a->master[K_CONDRELS]),
                              a->n_condrels);
  slv_set_master_obj_list(s, reinterpret_cast<slv_rel_t **>(a->master[K_OBJS]),
                          a->n_objs);
  slv_set_master_logrel_list(s, reinterpret_cast<slv_logrel_t **>(a->master[K_LOGRELS]),
                             a->n_logrels);
  slv_set_master_condlogrel_list(
      s, reinterpret_cast<slv_logrel_t **>(a->master[K_CONDLOGRELS]), a->n_condlogrels);
  slv_set_master_when_list(s, reinterpret_cast<slv_when_t **>(a->master[K_WHENS]),
                           a->n_whens);
  slv_set_master_bnd_list(s, reinterpret_cast<slv_bnd_t **>(a->master[K_BNDS]),
                          a->n_bnds);
  slv_set_master_unattached_list(
      s, reinterpret_cast<slv_var_t **>(a->master[K_UNATTACHED]), a->n_unattached);
  slv_set_master_disunatt_list(s, reinterpret_cast<slv_dis_t **>(a->master[K_DISUNATT]),
                               a->n_disunatt);
  slv_set_solvers_var_list(s, reinterpret_cast<slv_var_t **>(a->solver[K_VARS]),
                           a->n_vars);
  slv_set_solvers_par_list(s, reinterpret_cast<slv_var_t **>(a->solver[K_PARS]),
                           a->n_pars);
  slv_set_solvers_dvar_list(s, reinterpret_cast<slv_dis_t **>(a->solver[K_DVARS]),
                            a->n_dvars);
  slv_set_solvers_rel_list(s, reinterpret_cast<slv_rel_t **>(a->solver[K_RELS]),
                           a->n_rels);
  slv_set_solvers_condrel_list(s, reinterpret_cast<slv_rel_t **>(a->solver[K_CONDRELS]),
                               a->n_condrels);
  slv_set_solvers_obj_list(s, reinterpret_cast<slv_rel_t **>(a->solver[K_OBJS]),
                           a->n_objs);
  slv_set_solvers_logrel_list(s, reinterpret_cast<slv_logrel_t **>(a->solver[K_LOGRELS]),
                              a->n_logrels);
  slv_set_solvers_condlogrel_list(
      s, reinterpret_cast<slv_logrel_t **>(a->solver[K_CONDLOGRELS]), a->n_condlogrels);
  slv_set_solvers_when_list(s, reinterpret_cast<slv_when_t **>(a->solver[K_WHENS]),
                            a->n_whens);
  slv_set_solvers_bnd_list(s, reinterpret_cast<slv_bnd_t **>(a->solver[K_BNDS]),
                           a->n_bnds);
  slv_set_solvers_unattached_list(
      s, reinterpret_cast<slv_var_t **>(a->solver[K_UNATTACHED]), a->n_unattached);
  slv_set_solvers_disunatt_list(s, reinterpret_cast<slv_dis_t **>(a->solver[K_DISUNATT]),
                                a->n_disunatt);
  slv_set_obj_relation(s, a->obj);
  // The length is read from the cache list, so the hand-over has to happen before Discard destroys
  // that list.
  slv_set_extrel_list(s, a->cache_array, Len(a->caches));
  slv_set_num_models(s, a->census.models);
  slv_set_need_consistency(s, a->need_consistency);
}

/* Frees the analysis lists; on a failure also everything made so far. */
void Discard(Analysis *a, bool failed) {
  gl_list_t lists[] = {a->vars,        a->pars,     a->unattached, a->models,
                       a->dvars,       a->disunatt, a->whens,      a->condrels,
                       a->condlogrels, a->rels,     a->objs,       a->logrels};
  for (gl_list_t l : lists) gl_destroy(l);
  // After a success only the list shells go. The caches, records, arrays and pools are in the
  // system's hands and must not be freed here.
  if (!failed) {
    gl_destroy(a->caches);
    return;
  }
  // Caches are freed through their list, where each stands once. Going through the relations
  // instead would free a cache shared by two outputs twice.
  for (unsigned long k = 1; k <= gl_length(a->caches); ++k)
    ExtRel_free_cache(static_cast<ext_relcache_t *>(gl_fetch(a->caches, k)));
  gl_destroy(a->caches);
  free(a->cache_array);
  slv_rel_t *relbufs[] = {a->rel_buf, a->obj_buf, a->condrel_buf};
  int32_t made[] = {a->made_rels, a->made_objs, a->made_condrels};
  for (int g = 0; g < 3; ++g)
    for (int32_t h = 0; h < made[g]; ++h) free(relbufs[g][h].extnode);
  // What hangs on the records goes first, then the buffers that hold them. Unattached discrete
  // variables need no such step for WHEN lists, since a variable with a WHEN is in dvars.
  for (int32_t d = 0; d < a->made_dvars; ++d) dis_destroy(&a->dvar_buf[d]);
  for (int32_t k = 0; k < a->made_whens; ++k) when_destroy(&a->when_buf[k]);
  for (int32_t p = 0; p < a->made_bnds; ++p) bnd_destroy(&a->bnd_buf[p]);
  void *bufs[] = {a->var_buf,      a->par_buf,        a->unattached_buf, a->dvar_buf,
                  a->disunatt_buf, a->rel_buf,        a->obj_buf,        a->condrel_buf,
                  a->logrel_buf,   a->condlogrel_buf, a->when_buf,       a->bnd_buf};
  // Buffers that were never made are still NULL from the clearing in analyze_build_lists, and free
  // ignores NULL. A failure at any step can therefore use this same path.
  for (void *b : bufs) free(b);
  for (int k = 0; k < 12; ++k) {
    free(a->master[k]);
    free(a->solver[k]);
  }
  free(a->rel_space);
  free(a->var_space);
  free(a->log_space);
  dis_destroy_symbol_list(a->symbols);
  a->symbols = nullptr;
}

}  // namespace

// Runs the whole analysis for the tree under root and fills sys only if every step succeeds. On
// any other result nothing has been handed to sys and all that was made is freed. The interface
// pointers are put back in both cases once they were pushed.
enum analyze_result analyze_build_lists(slv_system_t sys, struct Instance *root) {
  Analysis a;
  // The clearing is needed, not just tidy: the census counts up from 0, lists and arrays not yet
  // made have to read as NULL, and Discard goes by the made counters.
  memset(&a, 0, sizeof(a));
  a.sys = sys;
  a.root = root;
  /* 1. the symbols the classification reads */
  a.included = AddSymbol("included");
  a.fixed = AddSymbol("fixed");
  a.basis = AddSymbol("basis");
  /* 2. census */
  CensusVisit visit{&a.census, root};
  VisitInstanceTreeWithDataChecked(root, CountStuffInTree, VISIT_POSTFIX, 0, &visit);
  // Returning at once is right here: no list has been made and no interface pointer pushed, so
  // there is nothing to free or restore.
  if (a.census.failed) return ANALYZE_NOTHING;
  /* 3. classification and the master lists */
  enum analyze_result r = analyze_make_master(&a);
  if (r == ANALYZE_NOTHING)
    Tlm_FPrintf(g_error_stream, "Error: (%s) Nothing to make a problem from.\n", kModule);
  else if (r == ANALYZE_NO_MEMORY)
    Tlm_FPrintf(g_error_stream, "Error: (%s) Insufficient master memory.\n", kModule);
  /* 4. the records */
  if (r == ANALYZE_OK) {
    r = analyze_make_records(&a);
    if (r == ANALYZE_NOTHING)
      Tlm_FPrintf(g_error_stream, "Error: (%s) Nothing to make a problem from.\n",
                  kModule);
    else if (r == ANALYZE_NO_MEMORY)
      Tlm_FPrintf(g_error_stream, "Error: (%s) Insufficient solver memory.\n", kModule);
  }
  /* 5. hand-over, or everything freed; the interface pointers restored */
  if (r == ANALYZE_OK) HandOver(&a);
  Discard(&a, r != ANALYZE_OK);
  // This has to wait until the records are finished or discarded, because IpOf finds the ips
  // through the interface pointers that are replaced here.
  PopInterfacePtrs(a.saved, nullptr, nullptr);
  // Makes IpOf turn down every pointer from now on, while the buffer itself is kept for the next
  // analysis.
  g_ipbuf_used = 0;
  return r;
}
