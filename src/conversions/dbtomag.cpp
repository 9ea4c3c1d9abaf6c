// dbtomag~: decibels to magnitude; an amplitude too large for a float is taken as the largest one
// before it is scaled by N / V.
#include "bin_classes.h"

static float dbtomag(const vl::Bin &b, float db) { return (FixInf(DbToA(db)) / b.overlap) * b.n; }

static constexpr char name[] = "dbtomag~";

VORLANE_SETUP void dbtomag_tilde_setup() { vl::BinToBin<name, dbtomag, vl::overlap>::setup(); }
