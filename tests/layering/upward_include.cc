// Compiled as a part of layer LAYER with an include of a header from a layer above it;
// the build must refuse it. The same file with an include from the layer itself or
// from below compiles (the control), which shows that the refusal is about the layer.
#include QJBCONV_PROBE_HEADER

int qjbconvLayeringProbe() {
  return 0;
}
