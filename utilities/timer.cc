/* Processor-time clock: clock() readings relative to the first call, divided
 * by the run-time library's tick rate. */
#include "utilities/timer.h"

#include <ctime>

static bool g_first_call = true; /* no reading taken yet */
static clock_t g_base = 0;       /* clock() at the first call */
static double g_rate = 0.0;      /* clock() ticks per second */

double tm_cpu_seconds(void) {
  clock_t now = clock();
  if (g_first_call) {
    g_rate = static_cast<double>(CLOCKS_PER_SEC);
    g_base = now;
    g_first_call = false;
  }
  return static_cast<double>(now - g_base) / g_rate;
}
