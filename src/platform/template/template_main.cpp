// The system code over the skeleton alone: linking it proves that the skeleton holds every
// contract operation the menu calls (ctest platform_template_links). A platform's own
// entry does more first: its options, its display, the run's end (docs/ARCHITECTURE.md).
#include "app/entry.h"

int main() { gantrovaEntry(); }
