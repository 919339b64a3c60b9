/* The integrator's sample list (the values of the independent variable at
 * which results are reported, kept in SI) and its two text logs, the state
 * log and the observation log, with the commands that set them. */
#ifndef TLM_INTERFACE_INTEG_SAMPLES_H
#define TLM_INTERFACE_INTEG_SAMPLES_H

#include <tcl.h>

#include <cstdint>
#include <cstdio>

#include "compiler/dimen.h"

struct Integ_system_t;

/* The one sample list of the process. */
struct IntegSampleList {
  int32_t count;    /* number of samples; 0 when empty */
  double *xsamples; /* count values in SI, in the order of entry; owned */
  Dimensions *dims; /* dimensions of the values; owned */
};

/* Replaces the list: frees the old array and dimensions, then takes
 * ownership of xs (n values in SI) and dims (a wild copy is made when dims
 * is NULL). n 0 or xs NULL just empties the list (xs and dims are then
 * freed). 0 done, 1 out of memory (reported; the list stays empty). */
int Tlm_IntegSetXSamples(int32_t n, double *xs, Dimensions *dims);
int32_t Tlm_IntegGetNSamples(void);
/* Sample i, or 0.0 with a warning for an index outside the list. */
double Tlm_IntegGetXSamplei(long i);
/* Replaces sample i; a warning and no change for an index outside it. */
void Tlm_IntegSetXSamplei(long i, double value);

/* Opens the state (observation) log for appending and writes its DATASET
 * line; NULL without a file name or when it cannot be opened (a warning).
 * The stream is also kept as the module's open log until released. */
FILE *Tlm_IntegOpenYFile(void);
FILE *Tlm_IntegOpenObsFile(void);
/* Forgets the module's reference to the open log (the caller now owns it). */
void Tlm_IntegReleaseYFile(void);
void Tlm_IntegReleaseObsFile(void);

/* Header and one line of a log; nothing for a NULL stream or a system
 * without states (observations). */
void Tlm_IntegPrintYHeader(FILE *fp, struct Integ_system_t *sys);
void Tlm_IntegPrintObsHeader(FILE *fp, struct Integ_system_t *sys);
void Tlm_IntegPrintYLine(FILE *fp, struct Integ_system_t *sys);
void Tlm_IntegPrintObsLine(FILE *fp, struct Integ_system_t *sys);

/* Frees the sample list and the two log names and returns the log settings
 * to their start (SI, variable format): the shut-down of the module. */
void Tlm_IntegSamplesDestroy(void);

/* The commands. */
int Tlm_IntegSetYFileCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]);
int Tlm_IntegSetObsFileCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]);
int Tlm_IntegLogUnitsCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]);
int Tlm_IntegLogFormatCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]);
int Tlm_IntegSetSamplesCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]);
int Tlm_IntegGetSamplesCmd(ClientData, Tcl_Interp *interp, int argc, const char *argv[]);

#endif
