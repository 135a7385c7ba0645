// Read by the relative-include check only, never compiled: a source of the text layer that
// reaches a header of the engine around its layer's root.
#include "../engine/process/engine_process.h"
