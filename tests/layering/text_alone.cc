// Linked with the text layer alone: it needs nothing of a host but the upper-casing the
// host's rule supplies.
#include "text/search.h"

int main() {
  return qjbconv::text::findFromNoCase(u"abc", u"B") == 2 ? 0 : 1;
}
