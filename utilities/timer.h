/* Processor-time clock for timing reports. Owns the clock's base reading and
 * tick rate, taken at the first call. */
#ifndef TLM_UTILITIES_TIMER_H
#define TLM_UTILITIES_TIMER_H

/* Processor seconds used by the process since the first call; the first call
 * fixes the origin and returns (about) 0. The values never decrease. */
double tm_cpu_seconds(void);

#endif
