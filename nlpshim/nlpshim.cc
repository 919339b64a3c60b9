/* The library's five entry points and its registration table: which
 * function the optimiser calls for each callback number. */
#include <cstdint>
#include <exception>

#include "nlpshim/nlpshim_internal.h"

#define NLPSHIM_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

/* The registration table, one entry per callback number, kept until the
 * next registration of that number. Single-threaded. */
nlpshim_fn g_registered[NLPSHIM_NUMBERS] = {};

bool number_ok(int number) { return number >= 0 && number < NLPSHIM_NUMBERS; }

}  // namespace

namespace nlpshim {

nlpshim_fn registered(int number) {
  return number_ok(number) ? g_registered[number] : nullptr;
}

int64_t memory_estimate(int64_t n, int64_t m, int64_t nz) {
  return 64 + 4 * (n + m + nz);
}

}  // namespace nlpshim

NLPSHIM_EXPORT int register_conopt_function(int number, nlpshim_fn f) {
  if (!number_ok(number)) return 1;
  g_registered[number] = f;
  return 0;
}

NLPSHIM_EXPORT int unregister_conopt_function(int number) {
  if (!number_ok(number)) return 1;
  g_registered[number] = nullptr;
  return 0;
}

NLPSHIM_EXPORT int COICRM(void) { return 1; }

NLPSHIM_EXPORT int COIMEM(int *three, int *sizes, int *word, int *estimate) {
  if (three == nullptr || sizes == nullptr || word == nullptr || estimate == nullptr)
    return 1;
  if (*three != 3 || sizes[0] < 0 || sizes[1] < 0 || sizes[2] < 0) return 1;
  int64_t e = nlpshim::memory_estimate(sizes[0], sizes[1], sizes[2]);
  if (e > INT32_MAX) return 1;
  *estimate = static_cast<int>(e);
  *word = 0;
  return 0;
}

NLPSHIM_EXPORT int COICSM(int *start, void *usermem, int *memsize, double *mem,
                          int *word1, int *word2) {
  if (start == nullptr || usermem == nullptr || memsize == nullptr || mem == nullptr ||
      word1 == nullptr || word2 == nullptr)
    return 2;
  for (int number : {NLPSHIM_SIZES, NLPSHIM_STRUCTURE, NLPSHIM_FUNCTION, NLPSHIM_STATUS,
                     NLPSHIM_SOLUTION})
    if (g_registered[number] == nullptr) return 2;
  nlpshim::run(usermem, *memsize);
  return 0;
}
